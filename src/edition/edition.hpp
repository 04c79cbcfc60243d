#pragma once
// The edition profile (which of the seven products this installation is) and the
// table of known editions reported to the web interface.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace ostrane {

struct EditionManifest {
    std::string id;
    std::string display_name;
    std::string short_name;
    std::string backend_name;
    std::string appdata_subdir;
    std::string hkcu_key;
    std::string install_dir;
    std::string family;
};

struct EditionInfo {
    std::string id;
    std::string display_name;
    std::string family;
    std::string accent_color_hex;
    bool is_current = false;
};

struct KnownEdition {
    std::string_view id;
    std::string_view display_name;
    std::string_view family;
    std::string_view accent_color_hex;
};

// The seven editions, in the order reported to the web interface.
extern const KnownEdition kKnownEditions[7];

// The profile in force: loaded once, on first use, from edition_manifest.json
// beside the executable, else the built-in default. Safe from any thread.
const EditionManifest& current_edition();
EditionManifest default_edition_profile();

// Parses the manifest text; absent optional fields take their defaults.
Result<EditionManifest> parse_edition_manifest(std::string_view text);
// Loads the profile from the given manifest path, writing the fallback or
// success line; used once by current_edition.
EditionManifest load_edition_profile(const std::filesystem::path& manifest);

std::vector<EditionInfo> known_edition_infos();
EditionInfo current_edition_summary();

Json to_json(const EditionInfo& info);

}  // namespace ostrane
