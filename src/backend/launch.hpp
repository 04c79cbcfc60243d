#pragma once
// Finding the backend in the installation folder, in whichever layout it was
// installed, and starting it with the run's token, network mode and edition.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "shell/result.hpp"

namespace ostrane::backend {

enum class LaunchMode { Standalone, StandaloneLegacy, Onefile };

struct LaunchInputs {
    std::filesystem::path app_dir;
    std::string backend_name;
    std::string edition_id;
    std::string security_token;
    std::string network_mode;
};

struct BackendLocation {
    std::filesystem::path executable;
    std::filesystem::path working_directory;
    LaunchMode mode = LaunchMode::Onefile;
};

// The first hit of the search order, or nothing.
std::optional<BackendLocation> locate_backend(const std::filesystem::path& app_dir, std::string_view backend_name);

// Searches, logs the mode and starts the backend without waiting for it. The
// error is the text shown to the user: the not-found message or the system's.
Result<platform::ChildProcess> start_fastapi_server(const LaunchInputs& inputs);
// The same for this installation: the shell's own folder and edition profile.
Result<platform::ChildProcess> start_fastapi_server(std::string_view security_token, std::string_view network_mode);

// A path as it appears in log lines: between double quotes, with backslashes and
// double quotes escaped and control characters written as escapes.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace ostrane::backend
