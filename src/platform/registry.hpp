#pragma once
// The current user's registry: HKEY_CURRENT_USER on Windows. On Linux the same
// interface is kept in one small file per key under the per-user configuration
// folder (see folders.hpp), each written atomically.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace ostrane::platform {

enum class RegistryType { String, ExpandString, MultiString, Dword, Binary };

class RegistryKey {
public:
    // Opens an existing key under the current user's hive for reading.
    static Result<RegistryKey> open(std::string_view key_path);
    // Creates the key (with missing parents) or opens it, with full access.
    static Result<RegistryKey> create(std::string_view key_path);

    // A string value: a plain string, an expandable string (not expanded) or a
    // multi-string (parts joined with line feeds), trailing NULs dropped. A value of
    // any other type, or a missing value, is absent.
    std::optional<std::string> get_string(std::string_view name) const;
    // Sets a plain string value.
    Status set_string(std::string_view name, std::string_view data);

#if !defined(_WIN32)
    // Linux stand-in only: stores a value of any type, so that tests can plant the
    // kinds of values another program might leave. Multi-string parts are
    // separated by NUL characters, as on Windows.
    Status set_raw(std::string_view name, RegistryType type, std::string_view data);
#endif

    struct Impl;
    explicit RegistryKey(std::unique_ptr<Impl> impl);
    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrane::platform
