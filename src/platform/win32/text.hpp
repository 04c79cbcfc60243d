#pragma once
// UTF-8 at the interface, UTF-16 at the API. Internal to the win32 layer.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace ostrane::platform::win32 {

// Conversions that fail on text that is not valid Unicode (unpaired
// surrogates, malformed UTF-8) instead of replacing it.
std::optional<std::wstring> to_wide(std::string_view utf8);
std::optional<std::string> to_utf8(std::wstring_view wide);
// For text known to be valid or where a replacement character is acceptable.
std::wstring widen(std::string_view utf8);

// The system's description of an error code, without the trailing line break.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// One argument quoted so that the C runtime's and CommandLineToArgvW's parsing
// give it back whole: spaces, tabs, quotes and trailing backslashes included.
std::wstring quote_argument(std::wstring_view arg);

// Owns a kernel handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace ostrane::platform::win32
