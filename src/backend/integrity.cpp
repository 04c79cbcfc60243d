/*
 * Checks that the backend executable matches the SHA-256 digest recorded in backend.manifest.json.
 * resolve_backend_to_verify picks which executable to check. verify_backend_integrity finds the
 * manifest next to the application or under resources, reads its sha256 member through
 * parse_backend_manifest, streams the executable through hash_file and compares the two hex
 * digests as plain strings. Each failure comes back as a user-facing message in the result instead
 * of an exception. The two boot-trace marks bracket the hashing so its duration shows in the
 * trace.
 */
#include "backend/integrity.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <ios>
#include <string>
#include <system_error>
#include <vector>

#include "app/boot_trace.hpp"
#include "backend/names.hpp"
#include "backend/sha256.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"

namespace ostrane::backend {
namespace {

// The messages below carry accented letters and a dash that must reach the
// user as UTF-8, whatever the compiler's default execution character set.
static_assert(std::string_view("é").size() == 2, "build with a UTF-8 execution character set");

// 64 KiB per read; being a multiple of 64, every full read hands the hasher whole blocks with no
// partial block left over.
constexpr std::string_view kManifestName = "backend.manifest.json";
constexpr std::size_t kReadBuffer = 65536;
constexpr std::uintmax_t kMebibyte = 1024 * 1024;

std::string manifest_missing(const std::filesystem::path& first, const std::filesystem::path& second) {
    return "[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    " + platform::path_to_utf8(first) +
           "\n    " + platform::path_to_utf8(second) + "\n  Réinstallez Ostrane.";
}

std::string hash_mismatch(std::string_view expected, std::string_view computed) {
    return std::string("[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : ")
        .append(expected)
        .append("\n  Calculé : ")
        .append(computed);
}

// "Exists" means the file system can report the entry's metadata; any kind of
// entry counts, a directory included.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error-code overload does not throw, and an entry whose metadata cannot be read counts as
    // absent.
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Clamps a negative count to 0 so the cast to an unsigned type cannot wrap to a huge value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Streams the file through a fixed buffer; the executable is never held whole.
Result<std::string> hash_file(const std::filesystem::path& executable) {
    std::ifstream in;
    // errno is cleared first so a value left by an earlier call is not reported; if the open fails
    // without setting errno, EIO's text is shown instead.
    errno = 0;
    in.open(executable, std::ios::binary);
    if (!in.is_open()) return make_error("[Integrity] Ouverture binaire : " + errno_text(errno != 0 ? errno : EIO));

    // A failing read surfaces as badbit; with the exception mask the stream
    // hands over the system's error code instead of dropping it.
    in.exceptions(std::ios::badbit);
    std::vector<char> buffer(kReadBuffer);
    Sha256 hasher;
    try {
        for (;;) {
            // A short final read sets eofbit and failbit but not badbit, so it does not throw;
            // gcount still reports the bytes read, and the next pass reads 0 and ends the loop. An
            // empty file breaks on the first pass and yields the digest of empty input.
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = in.gcount();
            if (got == 0) break;
            hasher.update(buffer.data(), static_cast<std::size_t>(got));
        }
    } catch (const std::ios_base::failure& failure) {
        const std::error_code code = failure.code();
        // Only generic or system codes carry an operating-system message; for any other category
        // the exception's own text is shown.
        const bool from_system = code.category() == std::generic_category() || code.category() == std::system_category();
        return make_error("[Integrity] Lecture binaire : " + (from_system ? code.message() : std::string(failure.what())));
    }
    return to_hex(hasher.finalize());
}

}  // namespace

std::optional<std::filesystem::path> resolve_backend_to_verify(const std::filesystem::path& app_dir,
                                                               std::string_view backend_name) {
    const std::string target = target_qualified_name(backend_name);
    // Order decides: APP/binaries with the target-qualified name wins over the same name at the
    // top level, which wins over the plain name. Unlike locate_backend, no backend sub-folder is
    // tried.
    for (const auto& candidate : {app_dir / "binaries" / target, app_dir / target, app_dir / plain_name(backend_name)})
        if (entry_exists(candidate)) return candidate;
    return std::nullopt;
}

Result<std::string> parse_backend_manifest(std::string_view text) {
    Json manifest;
    try {
        manifest = Json::parse(text);
    } catch (const Json::exception& e) {
        return make_error(std::string("[Integrity] Manifest JSON invalide : ") + e.what());
    }
    // A document that is not an object is treated like one without the member, so an array and a
    // number both give the same "absent" message as a missing or non-string sha256.
    const auto member = manifest.is_object() ? manifest.find("sha256") : manifest.end();
    if (member == manifest.end() || !member->is_string()) return make_error("[Integrity] Champ sha256 absent");
    // The digest is returned as written; it is not trimmed or lower-cased.
    return member->get<std::string>();
}

Status verify_backend_integrity(const std::filesystem::path& app_dir, const std::filesystem::path& executable) {
    const std::filesystem::path in_app = app_dir / kManifestName;
    const std::filesystem::path in_resources = app_dir / "resources" / kManifestName;
    std::filesystem::path manifest_path;
    // A manifest beside the application wins over one under resources, even if both exist.
    if (entry_exists(in_app))
        manifest_path = in_app;
    else if (entry_exists(in_resources))
        manifest_path = in_resources;
    else
        return make_error(manifest_missing(in_app, in_resources));

    auto text = platform::read_file(manifest_path);
    if (!text) return make_error("[Integrity] Lecture manifest : " + text.error());

    auto parsed = parse_backend_manifest(*text);
    if (!parsed) return make_error(parsed.error());
    const std::string& expected = *parsed;

    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(executable, size_error);
    // An unreadable size shows as 0 MB and does not stop the check. The value is truncated, so 1.9
    // MiB reads as 1 MB.
    const std::uintmax_t mb = size_error ? 0 : size / kMebibyte;
    boot_trace::mark("verify_backend_integrity: sha256_start size=" + std::to_string(mb) + " MB");

    const auto started = std::chrono::steady_clock::now();
    auto computed = hash_file(executable);
    if (!computed) return make_error(computed.error());
    boot_trace::mark_timed("verify_backend_integrity: sha256_done", whole_ms(std::chrono::steady_clock::now() - started));

    // Exact string comparison against to_hex's lower-case output, so a digest written in upper
    // case in the manifest does not match.
    if (*computed != expected) return make_error(hash_mismatch(expected, *computed));
    // Only the first 16 hex digits (64 bits) are logged.
    log::out("[Integrity] Backend vérifié : " + computed->substr(0, 16));
    return {};
}

}  // namespace ostrane::backend
