// Usage: config_probe edition | load
//   edition: two threads ask for the profile at once; prints the profile, the
//            known editions and the summary as JSON.
//   load:    runs load_config and prints the record as one JSON line.
#include <iostream>
#include <string>
#include <thread>

#include "edition/edition.hpp"
#include "settings/config_store.hpp"

int main(int argc, char** argv) {
    using namespace ostrane;
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "edition") {
        const EditionManifest* seen[2] = {};
        std::thread a([&] { seen[0] = &current_edition(); });
        std::thread b([&] { seen[1] = &current_edition(); });
        a.join();
        b.join();
        if (seen[0] != seen[1]) return 3;
        const EditionManifest& p = current_edition();
        Json infos = Json::array();
        for (const auto& info : known_edition_infos()) infos.push_back(to_json(info));
        Json out = {{"id", p.id}, {"short_name", p.short_name}, {"backend_name", p.backend_name},
                    {"appdata_subdir", p.appdata_subdir}, {"hkcu_key", p.hkcu_key}, {"family", p.family},
                    {"infos", infos}, {"summary", to_json(current_edition_summary())}};
        std::cout << "RESULT " << out.dump() << std::endl;
        return 0;
    }
    if (what == "load") {
        const AppConfig config = load_config();
        std::cout << "RESULT " << Json{{"language", config.language}, {"network_mode", config.network_mode}}.dump()
                  << std::endl;
        return 0;
    }
    return 2;
}
