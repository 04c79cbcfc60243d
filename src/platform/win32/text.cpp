/*
 * Converts between UTF-8 and UTF-16 for the Win32 layer, formats system error codes and quotes
 * single command-line arguments. Each conversion calls the API twice, first for the needed length
 * and then to fill a buffer of exactly that size. The strict pair fails on invalid input; widen
 * falls back to the API's replacing conversion when the strict one fails.
 */
#include "platform/win32/text.hpp"

#include <climits>

namespace ostrane::platform::win32 {

std::optional<std::wstring> to_wide(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    // The API takes an int length, so longer input cannot be passed at all.
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
    return out;
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string_view utf8) {
    if (auto exact = to_wide(utf8)) return *exact;
    // Unlike to_wide, overlong input is cut at INT_MAX bytes rather than refused.
    const int size = static_cast<int>(utf8.size() > INT_MAX ? INT_MAX : utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    // An empty result also covers input the replacing conversion still cannot handle.
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    // The buffer was allocated by FormatMessageW and must be freed with LocalFree.
    if (buffer != nullptr) ::LocalFree(buffer);
    // Strips the trailing line break, spaces and full stop, so "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // Unknown codes and unconvertible text both fall back to the numeric form.
    if (text.empty()) return "system error " + std::to_string(code);
    auto utf8 = to_utf8(text);
    return utf8 ? *utf8 : "system error " + std::to_string(code);
}

std::wstring quote_argument(std::wstring_view arg) {
    // Text without white space or quotes passes unchanged, trailing backslashes included; an empty
    // argument is quoted as "" so it still counts as one.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a quote: double them there.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace ostrane::platform::win32
