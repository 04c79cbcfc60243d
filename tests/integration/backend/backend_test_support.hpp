#pragma once
// Helpers of the backend integration tests: the demo backend and the helper
// program, installations in temporary folders, process liveness, records.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/process.hpp"
#include "shell/json.hpp"

namespace ostrane::testing {

inline const std::filesystem::path kDemoBackend = OSTRANE_DEMO_BACKEND_PATH;
inline const std::filesystem::path kProcessHelper = OSTRANE_PROCESS_HELPER_PATH;

// Copies an executable into place, creating the folders on the way.
inline void install_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A process that has ended (gone, or a zombie no one has reaped yet) is not alive.
inline bool process_alive(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The JSON lines that the demo backend recorded.
inline std::vector<Json> read_record(const std::filesystem::path& file) {
    std::vector<Json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(Json::parse(line));
    return lines;
}

// True once something answers on the demo backend's port; asks for a page, so
// that the health requests that a test counts are left alone.
inline bool backend_listening() {
    httplib::Client client("http://127.0.0.1:8001");
    client.set_connection_timeout(0, 200000);
    auto response = client.Get("/style.css");
    return response && response->status == 200;
}

// Ends a process and everything it started when the scope ends, whatever the
// test did, so that no test leaves a process behind.
class ProcessReaper {
public:
    ProcessReaper() = default;
    explicit ProcessReaper(std::uint32_t pid) { add(pid); }
    ~ProcessReaper() {
        for (auto pid : pids_) platform::kill_process_tree(pid);
    }
    ProcessReaper(const ProcessReaper&) = delete;
    ProcessReaper& operator=(const ProcessReaper&) = delete;
    void add(std::uint32_t pid) { pids_.push_back(pid); }

private:
    std::vector<std::uint32_t> pids_;
};

// A child of this process, killed and reaped at the end of the scope.
class OwnedChild {
public:
    explicit OwnedChild(platform::ChildProcess child) : child_(std::move(child)) {}
    ~OwnedChild() {
        if (child_.valid()) {
            platform::kill_process_tree(child_.id());
            (void)child_.terminate();
            (void)child_.wait();
        }
    }
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;
    platform::ChildProcess& get() { return child_; }

private:
    platform::ChildProcess child_;
};

}  // namespace ostrane::testing
