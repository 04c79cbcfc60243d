/*
 * Windows versions of the environment and path queries. They read variables and the executable's
 * path through wide-character system calls that may need a larger buffer, and convert between
 * UTF-8 text and wide paths. env and home_directory both read through env_wide, and
 * application_directory is built on executable_path.
 */
#include "platform/environment.hpp"

#include <vector>

#include "platform/win32/text.hpp"

namespace ostrane::platform {

using win32::to_utf8;
using win32::to_wide;

namespace {

std::optional<std::wstring> env_wide(const std::wstring& name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // Zero means either a missing variable or one set to empty. Only ERROR_ENVVAR_NOT_FOUND
        // tells them apart, which is why the last error is cleared first.
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        // If the buffer is too small, n is the size needed including the NUL. A 300-character
        // value first returns 301, the buffer grows to 301, and the next call returns 300.
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n);
    }
}

}  // namespace

std::optional<std::string> env(std::string_view name) {
    auto wide_name = to_wide(name);
    // A name that is empty or not valid text counts as unset.
    if (!wide_name || wide_name->empty()) return std::nullopt;
    auto value = env_wide(*wide_name);
    if (!value) return std::nullopt;
    return to_utf8(*value);
}

std::optional<std::filesystem::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A full buffer means the path was cut short: grow and ask again.
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
        // Growth stops at 65536 characters. A longer path is reported as absent.
        if (buffer.size() >= 32768 * 2) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path application_directory() {
    auto exe = executable_path();
    // The current directory is used when the executable's path is unknown.
    if (!exe || !exe->has_parent_path()) return ".";
    return exe->parent_path();
}

std::optional<std::filesystem::path> home_directory() {
    if (auto home = env_wide(L"USERPROFILE"); home && !home->empty()) return std::filesystem::path(*home);
    return std::nullopt;
}

std::filesystem::path temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    // A result above MAX_PATH + 1 is the size the call needed, so the path did not fit.
    if (n > 0 && n <= MAX_PATH + 1) return std::filesystem::path(std::wstring(buffer, n));
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path(L"C:\\Windows\\Temp") : dir;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (auto exact = to_utf8(native)) return *exact;
    // An unpaired surrogate in a file name: keep the rest readable.
    std::wstring cleaned = native;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        const wchar_t c = cleaned[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        // A high surrogate followed by a low one is kept as a pair, and any lone half becomes
        // U+FFFD.
        if (high && i + 1 < cleaned.size() && cleaned[i + 1] >= 0xDC00 && cleaned[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            cleaned[i] = 0xFFFD;
        }
    }
    return to_utf8(cleaned).value_or(std::string());
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

}  // namespace ostrane::platform
