// The current user's registry, HKEY_CURRENT_USER.
#include "platform/registry.hpp"

#include <vector>

#include "platform/win32/text.hpp"

namespace ostrane::platform {

// Owns the open key handle; null means no handle, and the destructor closes it only when set.
struct RegistryKey::Impl {
    HKEY key = nullptr;
    ~Impl() {
        if (key != nullptr) ::RegCloseKey(key);
    }
};

namespace {

// With create set, the key is opened or created with full access; otherwise it is opened
// read-only, so set_string on a key from open() gets the system's refusal as its error text.
Result<RegistryKey> open_key(std::string_view key_path, bool create) {
    auto wide = win32::to_wide(key_path);
    if (!wide) return make_error("key name is not valid Unicode");
    auto impl = std::make_unique<RegistryKey::Impl>();
    LSTATUS status;
    if (create) {
        status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &impl->key, nullptr);
    } else {
        status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, KEY_READ, &impl->key);
    }
    if (status != ERROR_SUCCESS) {
        // The failed call may have left a value in the handle slot; clearing it keeps the Impl
        // destructor from closing a handle that was never opened.
        impl->key = nullptr;
        return make_error(win32::error_text(static_cast<DWORD>(status)));
    }
    return RegistryKey(std::move(impl));
}

}  // namespace

// Defined here, where Impl is complete, because the unique_ptr's deleter needs the full type.
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Result<RegistryKey> RegistryKey::open(std::string_view key_path) { return open_key(key_path, false); }

Result<RegistryKey> RegistryKey::create(std::string_view key_path) { return open_key(key_path, true); }

std::optional<std::string> RegistryKey::get_string(std::string_view name) const {
    auto wide_name = win32::to_wide(name);
    if (!wide_name) return std::nullopt;
    // 256 bytes covers most values in one call; larger ones go through the ERROR_MORE_DATA retry.
    std::vector<BYTE> data(256);
    DWORD type = 0;
    for (;;) {
        auto size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegQueryValueExW(impl_->key, wide_name->c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // The value may grow between two calls: ask again with its new size.
            data.resize(std::max<std::size_t>(size, data.size() * 2));
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        // Trims to the bytes the call wrote.
        data.resize(size);
        break;
    }
    // DWORD, binary and other non-string types give no string.
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
    // An odd trailing byte cannot be part of a UTF-16 character.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
              reinterpret_cast<BYTE*>(text.data()));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // A multi-string's inner terminators become line feeds, so "a\0b\0\0" reads as "a\nb".
    if (type == REG_MULTI_SZ)
        for (wchar_t& c : text)
            if (c == L'\0') c = L'\n';
    // Yields no string when the value holds unpaired surrogates.
    return win32::to_utf8(text);
}

Status RegistryKey::set_string(std::string_view name, std::string_view data) {
    auto wide_name = win32::to_wide(name);
    auto wide_data = win32::to_wide(data);
    if (!wide_name || !wide_data) return make_error("text is not valid Unicode");
    // Includes the terminator: "fr" is three UTF-16 units, six bytes.
    const auto bytes = (wide_data->size() + 1) * sizeof(wchar_t);
    if (bytes > MAXDWORD) return make_error("value too long");
    const LSTATUS status = ::RegSetValueExW(impl_->key, wide_name->c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(wide_data->c_str()), static_cast<DWORD>(bytes));
    if (status != ERROR_SUCCESS) return make_error(win32::error_text(static_cast<DWORD>(status)));
    return {};
}

}  // namespace ostrane::platform
