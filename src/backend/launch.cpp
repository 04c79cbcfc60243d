/*
 * Locates the backend executable under the application folder by walking a fixed table of folder
 * and file-name combinations, then starts it with the security token, network mode and edition id
 * in its environment. locate_backend returns the first existing candidate, together with the
 * working directory and launch mode implied by the matching row. start_fastapi_server logs that
 * mode and passes the result to platform::spawn. quoted_path formats every path written to the log
 * along the way.
 */
#include "backend/launch.hpp"

#include <array>
#include <cstdio>
#include <system_error>
#include <utility>

#include "backend/contract.hpp"
#include "backend/names.hpp"
#include "edition/edition.hpp"
#include "platform/environment.hpp"
#include "shell/log.hpp"
#include "shell/utf8.hpp"

namespace ostrane::backend {

namespace {

// Selects which of the two names.hpp names a search row uses.
enum class NameKind { TargetQualified, Plain };

struct SearchRow {
    std::array<std::string_view, 3> folder;  // below the application folder; empty parts end it
    NameKind name;
    LaunchMode mode;
};

// Folder layouts first (a folder of its own wins over a single file), then the
// single-file layouts.
constexpr SearchRow kSearchOrder[] = {
    {{"binaries", "backend", ""}, NameKind::TargetQualified, LaunchMode::Standalone},
    {{"binaries", "backend", ""}, NameKind::Plain, LaunchMode::StandaloneLegacy},
    {{"resources", "binaries", "backend"}, NameKind::TargetQualified, LaunchMode::Standalone},
    {{"resources", "binaries", "backend"}, NameKind::Plain, LaunchMode::StandaloneLegacy},
    {{"backend", "", ""}, NameKind::TargetQualified, LaunchMode::Standalone},
    {{"backend", "", ""}, NameKind::Plain, LaunchMode::StandaloneLegacy},
    {{"", "", ""}, NameKind::TargetQualified, LaunchMode::Onefile},
    {{"binaries", "", ""}, NameKind::TargetQualified, LaunchMode::Onefile},
    {{"", "", ""}, NameKind::Plain, LaunchMode::Onefile},
    {{"binaries", "", ""}, NameKind::Plain, LaunchMode::Onefile},
};

bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // An error while checking counts as absent, so an unreadable candidate is passed over and the
    // search goes on.
    return std::filesystem::exists(path, ec);
}

}  // namespace

std::string quoted_path(const std::filesystem::path& path) {
    const std::string text = platform::path_to_utf8(path);
    // Validity is judged once for the whole string. If any sequence is invalid, every byte at or
    // above 0x80 is escaped, including bytes of well-formed characters.
    const bool utf8 = is_valid_utf8(text);
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default: {
                char buf[12];
                if (byte < 0x20 || byte == 0x7f) {
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(byte));
                    out += buf;
                } else if (byte >= 0x80 && !utf8) {
                    // In a path that is not valid UTF-8, byte 0xE9 becomes \xE9.
                    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(byte));
                    out += buf;
                } else {
                    out += ch;
                }
            }
        }
    }
    out += '"';
    return out;
}

std::optional<BackendLocation> locate_backend(const std::filesystem::path& app_dir, std::string_view backend_name) {
    const std::string target = target_qualified_name(backend_name);
    const std::string plain = plain_name(backend_name);
    for (const auto& row : kSearchOrder) {
        // Each row's non-empty parts are appended to app_dir. The row for
        // resources/binaries/backend with the target-qualified name therefore checks
        // APP/resources/binaries/backend/ followed by that name.
        std::filesystem::path folder = app_dir;
        for (auto part : row.folder)
            if (!part.empty()) folder /= part;
        auto candidate = folder / (row.name == NameKind::TargetQualified ? target : plain);
        if (entry_exists(candidate)) {
            // Onefile rows run from the application folder itself, including the binaries rows;
            // folder layouts run inside the folder that holds the executable.
            auto working = row.mode == LaunchMode::Onefile ? app_dir : folder;
            return BackendLocation{std::move(candidate), std::move(working), row.mode};
        }
    }
    return std::nullopt;
}

Result<platform::ChildProcess> start_fastapi_server(const LaunchInputs& inputs) {
    const auto& app = inputs.app_dir;
    log::out("[FastAPI] Repertoire application: " + quoted_path(app));
    log::out("[FastAPI] Mode PRODUCTION (release build)");

    auto found = locate_backend(app, inputs.backend_name);
    if (!found) {
        std::string message = "Backend introuvable (ni standalone ni onefile) dans " + quoted_path(app);
        log::err("[ERREUR] " + message);
        return make_error(std::move(message));
    }
    switch (found->mode) {
        case LaunchMode::Standalone:
            log::out("[FastAPI] Mode STANDALONE detecte: " + quoted_path(found->working_directory));
            log::out("[FastAPI] Lancement backend: " + quoted_path(found->executable));
            break;
        case LaunchMode::StandaloneLegacy:
            log::out("[FastAPI] Mode STANDALONE (legacy) detecte: " + quoted_path(found->working_directory));
            break;
        case LaunchMode::Onefile:
            log::out("[FastAPI] Mode ONEFILE detecte: " + quoted_path(found->executable));
            break;
    }

    platform::LaunchSpec desc;
    desc.program = found->executable;
    desc.working_directory = found->working_directory;
    // The three variables are set in the order listed in contract.hpp.
    desc.environment = {
        {std::string(contract::kEnvSecurityToken), inputs.security_token},
        {std::string(contract::kEnvNetworkMode), inputs.network_mode},
        {std::string(contract::kEnvEdition), inputs.edition_id},
    };
    return platform::spawn(desc);
}

// Fills LaunchInputs from the running shell's own directory and the current edition, then takes
// the same path as the overload above.
Result<platform::ChildProcess> start_fastapi_server(std::string_view security_token, std::string_view network_mode) {
    const auto& edition = current_edition();
    return start_fastapi_server(LaunchInputs{platform::application_directory(), edition.backend_name, edition.id,
                                             std::string(security_token), std::string(network_mode)});
}

}  // namespace ostrane::backend
