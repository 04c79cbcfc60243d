#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrane::platform {

// The value of an environment variable, as UTF-8. A value that is not valid
// Unicode text counts as absent.
std::optional<std::string> env(std::string_view name);

// Full path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// The directory holding the running executable, or "." when it cannot be found
// or the path has no parent.
std::filesystem::path application_directory();

// The user's home folder (HOME, else the account database; USERPROFILE on Windows).
std::optional<std::filesystem::path> home_directory();

// The system's folder for temporary files.
std::filesystem::path temp_directory();

// Path to UTF-8 text and back, whatever the system's own path encoding.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace ostrane::platform
