#pragma once
// The shell's persistent settings: config.json in the edition's per-user folder,
// with the language mirrored in the current user's registry.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace ostrane {

struct AppConfig {
    std::string language = "fr";
    std::string network_mode = "standard";
};

std::filesystem::path config_path();
// Never fails: registry mirror, else the file, else a shipped file, else defaults.
AppConfig load_config();
Status save_config(const AppConfig& config);

// The written form of config.json.
std::string serialize_config(const AppConfig& config);
// The read form: `language` required, `network_mode` optional (empty when absent).
Result<AppConfig> parse_config(std::string_view text);

}  // namespace ostrane
