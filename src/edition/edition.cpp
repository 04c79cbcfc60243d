/*
 * Works out which edition profile this installation runs under. current_edition reads
 * edition_manifest.json beside the executable once, through load_edition_profile and
 * parse_edition_manifest, and keeps the result for the rest of the process. Each failure on the
 * way logs a line and falls back to default_edition_profile: a missing or unreadable file, bad
 * UTF-8, or a wrong or missing field. The known-editions list and the summary are built from that
 * one cached profile and turned into JSON for the web interface.
 */
#include "edition/edition.hpp"

#include <filesystem>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/log.hpp"
#include "shell/utf8.hpp"

namespace ostrane {

const KnownEdition kKnownEditions[7] = {
    {"ostrane", "Ostrane", "generalist", "#0F3474"},
    {"ostrane_essential", "Ostrane Essential", "free", "#3B6BC7"},
    {"dunmore", "Dunmore", "vertical", "#A0522D"},
    {"halvek", "Halvek", "vertical", "#2C3E50"},
    {"brisken", "Brisken", "vertical", "#2D5F3F"},
    {"quillon", "Quillon", "vertical", "#16A085"},
    {"tavisel", "Tavisel", "vertical", "#7C1F2E"},
};

namespace {

constexpr const char* kManifestName = "edition_manifest.json";
constexpr const char* kSummaryAccent = "#0F3474";

// One manifest key, the EditionManifest string it fills through a pointer to member, and whether
// the key must be present.
struct Field {
    const char* key;
    std::string EditionManifest::*member;
    bool required;
    const char* absent;  // value when the key is absent from the file
};

// Checked in this order, so a file lacking both id and display_name reports only `id`. Keys not
// listed here are ignored.
const Field kFields[] = {
    {"id", &EditionManifest::id, true, ""},
    {"display_name", &EditionManifest::display_name, true, ""},
    {"short_name", &EditionManifest::short_name, false, ""},
    {"backend_name", &EditionManifest::backend_name, false, "ostrane_backend"},
    {"appdata_subdir", &EditionManifest::appdata_subdir, false, "Ostrane"},
    {"hkcu_key", &EditionManifest::hkcu_key, false, "Software\\Ostrane"},
    {"install_dir", &EditionManifest::install_dir, false, "Ostrane"},
    {"family", &EditionManifest::family, false, ""},
};

}  // namespace

// A manifest that omits short_name and family gets empty strings for them, whereas this default
// fills them with "Ostrane" and "generalist".
EditionManifest default_edition_profile() {
    return EditionManifest{"ostrane", "Ostrane", "Ostrane", "ostrane_backend", "Ostrane", "Software\\Ostrane",
                           "Ostrane", "generalist"};
}

Result<EditionManifest> parse_edition_manifest(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) return Error{parsed.error()};
    const Json& doc = *parsed;
    if (!doc.is_object()) return make_error("expected an object, found " + std::string(doc.type_name()));
    EditionManifest manifest;
    for (const Field& field : kFields) {
        const auto it = doc.find(field.key);
        if (it == doc.end()) {
            if (field.required) return make_error(std::string("missing field `") + field.key + "`");
            manifest.*field.member = field.absent;
            continue;
        }
        if (!it->is_string())
            return make_error(std::string("invalid type for `") + field.key + "`: expected a string, found " +
                              it->type_name());
        manifest.*field.member = it->get<std::string>();
    }
    return manifest;
}

EditionManifest load_edition_profile(const std::filesystem::path& manifest) {
    std::error_code ec;
    // An error from exists, such as a denied lookup, leaves the result false, so that case also
    // takes the fallback.
    if (manifest.empty() || !std::filesystem::exists(manifest, ec)) {
        log::err("[Edition] edition_manifest.json introuvable, fallback sur Ostrane par defaut");
        return default_edition_profile();
    }
    auto text = platform::read_file(manifest);
    // Bytes that are not valid UTF-8 become an error here, so they take the same logged fallback
    // as an unreadable file.
    if (text && !is_valid_utf8(*text)) text = make_error("stream did not contain valid UTF-8");
    if (!text) {
        log::err("[Edition] Lecture " + platform::path_to_utf8(manifest) + " impossible : " + text.error() +
                 ", fallback Ostrane");
        return default_edition_profile();
    }
    auto parsed = parse_edition_manifest(*text);
    if (!parsed) {
        log::err("[Edition] Parsing JSON echoue : " + parsed.error() + ", fallback Ostrane");
        return default_edition_profile();
    }
    log::out("[Edition] Profil charge : " + parsed->display_name + " (" + parsed->id + ")");
    return std::move(parsed).value();
}

const EditionManifest& current_edition() {
    // A function-local static: C++ runs the lambda once, on the first call, and any other thread
    // calling meanwhile waits for it to finish.
    static const EditionManifest profile = [] {
        auto exe = platform::executable_path();
        // Without a usable executable path an empty path is passed, which load_edition_profile
        // treats as a missing manifest.
        if (!exe || !exe->has_parent_path()) return load_edition_profile({});
        return load_edition_profile(exe->parent_path() / kManifestName);
    }();
    return profile;
}

std::vector<EditionInfo> known_edition_infos() {
    const std::string& current = current_edition().id;
    std::vector<EditionInfo> infos;
    // is_current compares ids, so a manifest id outside the seven rows marks none of them as
    // current.
    for (const KnownEdition& row : kKnownEditions) {
        infos.push_back(EditionInfo{std::string(row.id), std::string(row.display_name), std::string(row.family),
                                    std::string(row.accent_color_hex), row.id == current});
    }
    return infos;
}

EditionInfo current_edition_summary() {
    const EditionManifest& profile = current_edition();
    // The accent is always kSummaryAccent, whatever the edition, and is_current is always true.
    return EditionInfo{profile.id, profile.display_name, profile.family, kSummaryAccent, true};
}

Json to_json(const EditionInfo& info) {
    Json out = Json::object();
    out["id"] = info.id;
    out["display_name"] = info.display_name;
    out["family"] = info.family;
    out["accent_color_hex"] = info.accent_color_hex;
    out["is_current"] = info.is_current;
    return out;
}

}  // namespace ostrane
