#pragma once
// Child processes: the backend launch and the sweep of its leftovers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace ostrane::platform {

struct LaunchSpec {
    std::filesystem::path program;  // started with no arguments
    // Added to the inherited environment, in order; a variable of the same name is
    // replaced for the child only.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path working_directory;
};

// An owned child process. Destroying it closes its handles; the process itself
// is not touched.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(std::uint32_t pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { release(); }

    bool valid() const noexcept { return pid_ != 0; }
    std::uint32_t id() const noexcept { return pid_; }
    // Ends the process at once (exit status 1 on Windows, SIGKILL on POSIX).
    // Ending a process that has already ended is not an error.
    Status terminate();
    // Waits without a time limit until the process has ended.
    Status wait();
    // Closes the handles without touching the process.
    void release() noexcept;

private:
    std::uint32_t pid_ = 0;
    std::intptr_t handle_ = -1;  // a HANDLE on Windows; unused on POSIX
    bool reaped_ = false;
};

// The same on every system: the handles follow the move.
inline ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, 0);
        handle_ = std::exchange(other.handle_, -1);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

// Starts the program in a process group of its own, with the standard streams
// inherited. The child never outlives the shell: on POSIX it is tied to a thread
// that lives as long as the process, so it survives the end of the calling
// thread but is killed when the shell ends, even by SIGKILL or a crash. A program
// that cannot be started (missing, not executable, a directory) is an error with
// the system's description.
Result<ChildProcess> spawn(const LaunchSpec& desc);

// Leftover sweep. Each is best effort, never touches a process of another user
// nor the calling process itself, and reports nothing.
// The process, its process group and every descendant.
void kill_process_tree(std::uint32_t pid);
// Processes whose executable's file name equals the name (never a name cut short
// by the system, as the kernel's command name is).
void kill_by_image_name(std::string_view file_name);
// Python processes whose command line holds "uvicorn" followed by "main:app".
void kill_python_uvicorn();

}  // namespace ostrane::platform
