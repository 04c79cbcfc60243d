#pragma once
// Small helpers shared by the test suites.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrane::testing {

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Sets or unsets environment variables for the scope, restoring them after.
class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points every per-user folder (LOCALAPPDATA, APPDATA, HOME, XDG_*) into a fresh
// temporary folder, so that nothing touches the real user's files.
class IsolatedUser {
public:
    IsolatedUser();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path local_app_data() const { return dir_ / "local"; }
    EnvGuard& env() { return env_; }

private:
    TempDir dir_;
    EnvGuard env_;
};

void write_text(const std::filesystem::path& path, const std::string& content);
std::string read_text(const std::filesystem::path& path);

// Runs a program with arguments, waits, and returns its exit status with what it
// wrote to standard output and standard error.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_directory = {});

// Directory of the running test executable.
std::filesystem::path test_binary_dir();

}  // namespace ostrane::testing
