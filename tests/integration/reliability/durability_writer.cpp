// durability_writer settings FIRST
// durability_writer file PATH FIRST
// Writes versions FIRST..500 one after another, then exits 0.
#include <cstdio>
#include <string>

#include "commands/file_commands.hpp"
#include "durability_content.hpp"
#include "settings/config_store.hpp"

int main(int argc, char** argv) {
    using namespace ostrane;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "settings" && argc == 3) {
        // Starting at FIRST lets a restarted writer carry on from the version after the last one
        // the test saw, so each run only moves forward toward kVersions.
        for (int v = std::stoi(argv[2]); v <= durability::kVersions; ++v) {
            AppConfig config{durability::language(v), durability::network_mode(v)};
            // Exit status 2 marks a failed save; the test counts it as a failed writer, while 0
            // means every version up to kVersions was written.
            if (!save_config(config)) return 2;
        }
        return 0;
    }
    if (mode == "file" && argc == 4) {
        for (int v = std::stoi(argv[3]); v <= durability::kVersions; ++v)
            if (!commands::write_text_file(argv[2], durability::file_content(v))) return 2;
        return 0;
    }
    std::fprintf(stderr, "usage: durability_writer settings FIRST | file PATH FIRST\n");
    return 1;
}
