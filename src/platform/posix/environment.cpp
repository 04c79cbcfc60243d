/*
 * Answers environment questions on POSIX systems from getenv, /proc/self/exe and the account
 * database. Paths are used as their raw bytes, taken to be UTF-8, so path_to_utf8 and
 * path_from_utf8 only copy the bytes with no conversion.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "shell/utf8.hpp"

namespace ostrane::platform {

std::optional<std::string> env(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // Invalid UTF-8 makes the variable read as absent rather than passing on bytes that callers
    // expect to be text.
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running binary; where it cannot be read, the path is
    // reported as unknown.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

std::filesystem::path application_directory() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return ".";
    return exe->parent_path();
}

std::optional<std::filesystem::path> home_directory() {
    if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, and 16384 bytes is then used. If getpwuid_r
    // fails, for instance because the buffer is too small, the call is not retried and no home is
    // returned.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::filesystem::path temp_directory() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    // When the standard call reports an error, /tmp is used instead.
    return ec ? std::filesystem::path("/tmp") : dir;
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace ostrane::platform
