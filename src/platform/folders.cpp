/*
 * Turns environment variables into per-user folders. env_path treats unset, empty or non-UTF-8
 * variables as absent, and xdg_home falls back to a path under the home folder; the two base
 * functions try their variables in a fixed order before ending at the temp folder or ".".
 */
#include "platform/folders.hpp"

#include "platform/environment.hpp"

namespace ostrane::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
    auto value = env(name);
    // An empty value counts as unset, so a variable set to nothing never yields the path "".
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
}

std::optional<std::filesystem::path> xdg_home(const char* variable, const char* below_home) {
    // A relative XDG value is ignored: XDG_DATA_HOME=data falls through to $HOME/.local/share.
    if (auto value = env_path(variable); value && value->is_absolute()) return value;
    if (auto home = home_directory()) return *home / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path boot_log_base() {
    if (auto local = env_path("LOCALAPPDATA")) return *local;
#if !defined(_WIN32)
    if (auto data = user_data_home()) return *data;
#endif
    return temp_directory();
}

std::filesystem::path settings_base() {
    if (auto local = env_path("LOCALAPPDATA")) return *local;
    if (auto roaming = env_path("APPDATA")) return *roaming;
#if !defined(_WIN32)
    if (auto data = user_data_home()) return *data;
#endif
    return ".";
}

}  // namespace ostrane::platform
