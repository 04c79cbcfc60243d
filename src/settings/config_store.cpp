/*
 * Loads and saves the shell's AppConfig. load_config tries the registry mirror, then the per-user
 * config.json, then a config.json shipped beside the executable, then built-in defaults. The
 * registry and defaults branches call save_config, and the shipped-file branch copies the file
 * into the per-user folder, so later runs can read the per-user file. save_config writes the JSON
 * atomically first, then mirrors only the language into the registry.
 */
#include "settings/config_store.hpp"

#include <system_error>

#include "edition/edition.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/registry.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"

namespace ostrane {
namespace {

constexpr const char* kFileName = "config.json";
constexpr const char* kLanguageValue = "Language";
constexpr const char* kNetworkModeValue = "NetworkMode";

// Places beside the executable where an installation may ship config.json.
const char* const kShippedFolders[] = {"", "config", "resources", "resources/config"};

// A missing Language value counts as no mirror at all, so the caller moves on to the file; a
// missing NetworkMode only falls back to "standard".
std::optional<AppConfig> from_registry(const std::string& key_path) {
    auto key = platform::RegistryKey::open(key_path);
    if (!key) return std::nullopt;
    auto language = key->get_string(kLanguageValue);
    if (!language) return std::nullopt;
    AppConfig config;
    config.language = *language;
    config.network_mode = key->get_string(kNetworkModeValue).value_or("standard");
    return config;
}

std::optional<AppConfig> from_file(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    auto config = parse_config(*text);
    if (!config) return std::nullopt;
    return std::move(config).value();
}

std::optional<AppConfig> from_shipped_file(const std::filesystem::path& settings_file) {
    auto exe = platform::executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    const auto dir = exe->parent_path();
    for (const char* folder : kShippedFolders) {
        // An empty folder name means the executable's own folder: for C:\App it tries
        // C:\App\config.json, then C:\App\config\config.json, and so on.
        const auto candidate = (*folder ? dir / folder : dir) / kFileName;
        std::error_code ec;
        // An error while checking counts as absent.
        if (!std::filesystem::exists(candidate, ec)) continue;
        log::out("[Config] Config bundle trouvee: " + platform::path_to_utf8(candidate));
        auto text = platform::read_file(candidate);
        // The first existing candidate decides: a read or parse failure here ends the search
        // instead of trying later folders.
        if (!text) return std::nullopt;
        auto config = parse_config(*text);
        if (!config) return std::nullopt;
        log::out("[Config] Premier lancement - config bundle (" + config->language + ")");
        // The shipped text is copied verbatim; failures to create the folder or write the file are
        // ignored, and the parsed config is still returned.
        std::filesystem::create_directories(settings_file.parent_path(), ec);
        (void)platform::write_file_atomic(settings_file, *text);
        return std::move(config).value();
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path config_path() {
    // Per-user settings base, then the edition's own subfolder, then config.json.
    return platform::settings_base() / platform::path_from_utf8(current_edition().appdata_subdir) / kFileName;
}

std::string serialize_config(const AppConfig& config) {
    Json doc = Json::object();
    doc["language"] = config.language;
    doc["network_mode"] = config.network_mode;
    // Two-space indentation; the ordered JSON type keeps language before network_mode.
    return doc.dump(2);
}

Result<AppConfig> parse_config(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) return Error{parsed.error()};
    const Json& doc = *parsed;
    if (!doc.is_object()) return make_error("expected an object");
    const auto language = doc.find("language");
    if (language == doc.end()) return make_error("missing field `language`");
    if (!language->is_string()) return make_error("invalid type for `language`");
    AppConfig config;
    config.language = language->get<std::string>();
    // Cleared so an absent field reads as empty rather than AppConfig's "standard".
    config.network_mode.clear();
    if (const auto mode = doc.find("network_mode"); mode != doc.end()) {
        if (!mode->is_string()) return make_error("invalid type for `network_mode`");
        config.network_mode = mode->get<std::string>();
    }
    return config;
}

AppConfig load_config() {
    const auto path = config_path();
    const std::string& key_path = current_edition().hkcu_key;

    if (auto config = from_registry(key_path)) {
        log::out("[Config] Loaded from registry: language=" + config->language);
        (void)save_config(*config);
        return *config;
    }
    if (auto config = from_file(path)) {
        log::out("[Config] Loaded language: " + config->language);
        return *config;
    }
    if (auto config = from_shipped_file(path)) return *config;

    // Default-constructed AppConfig: language "fr", network_mode "standard".
    log::out("[Config] Aucun config.json, creation du defaut (fr)");
    AppConfig defaults;
    (void)save_config(defaults);
    return defaults;
}

Status save_config(const AppConfig& config) {
    const auto path = config_path();
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // A folder that cannot be created stops the save before any write.
        if (ec) return make_error("Failed to create config directory: " + ec.message());
    }
    std::string text;
    try {
        // The JSON library throws when asked to dump a string that is not valid UTF-8; that
        // becomes an error instead.
        text = serialize_config(config);
    } catch (const Json::exception& e) {
        return make_error(std::string("Failed to serialize config: ") + e.what());
    }
    if (auto written = platform::write_file_atomic(path, text); !written)
        return make_error("Failed to write config: " + written.error());

    // The mirror's failures never reach the caller.
    if (auto key = platform::RegistryKey::create(current_edition().hkcu_key)) {
        (void)key->set_string(kLanguageValue, config.language);
    }
    log::out("[Config] Saved language: " + config.language);
    return {};
}

}  // namespace ostrane
