/*
 * Builds the backend's two on-disk file names by appending a platform suffix to the edition's
 * backend name. On Windows the suffix is a fixed target string plus ".exe" or plain ".exe".
 * Elsewhere it is "-" joined at compile time with the OSTRANE_TARGET_TRIPLE string literal, or
 * nothing.
 */
#include "backend/names.hpp"

namespace ostrane::backend {
namespace {

#ifdef _WIN32
constexpr std::string_view kTargetSuffix = "-x86_64-pc-windows-msvc.exe";
constexpr std::string_view kPlainSuffix = ".exe";
#else
constexpr std::string_view kTargetSuffix = "-" OSTRANE_TARGET_TRIPLE;
constexpr std::string_view kPlainSuffix = "";
#endif

// Reserves the exact final length so the two appends allocate once.
std::string with_suffix(std::string_view name, std::string_view suffix) {
    std::string out;
    out.reserve(name.size() + suffix.size());
    out.append(name).append(suffix);
    return out;
}

}  // namespace

std::string target_qualified_name(std::string_view backend_name) { return with_suffix(backend_name, kTargetSuffix); }

std::string plain_name(std::string_view backend_name) { return with_suffix(backend_name, kPlainSuffix); }

}  // namespace ostrane::backend
