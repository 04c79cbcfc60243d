#pragma once
// The check that the backend executable is the one shipped with the shell: its
// SHA-256 against the digest recorded in backend.manifest.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace ostrane::backend {

// The executable to verify: the first existing of APP/binaries/T, APP/T, APP/P
// (T and P the two names of backend/names.hpp). Nothing when none exists, in
// which case the check is skipped and the launch does its own, wider search.
std::optional<std::filesystem::path> resolve_backend_to_verify(const std::filesystem::path& app_dir,
                                                               std::string_view backend_name);

// The digest recorded in the text of backend.manifest.json; the error is the
// message shown to the user.
Result<std::string> parse_backend_manifest(std::string_view text);

// Hashes the executable and compares the digest with the manifest's, found in
// APP or else APP/resources. The error is the message shown to the user.
// Writes two boot-trace marks and, on success, one line on standard output.
Status verify_backend_integrity(const std::filesystem::path& app_dir, const std::filesystem::path& executable);

}  // namespace ostrane::backend
