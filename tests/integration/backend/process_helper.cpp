// A stand-in for the shell in process tests. OSTRANE_TEST_ROLE says what it does:
//   sleep   sleeps, then exits;
//   parent  starts OSTRANE_TEST_CHILD (with OSTRANE_TEST_ROLE=sleep) from a thread
//           that then ends, writes the child's id to OSTRANE_TEST_PID_FILE, and
//           sleeps, so that the test can kill it as a crashing shell would die.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.hpp"

int main() {
    const char* role = std::getenv("OSTRANE_TEST_ROLE");
    const std::string r = role ? role : "";
    if (r == "parent") {
        const char* child_path = std::getenv("OSTRANE_TEST_CHILD");
        const char* pid_file = std::getenv("OSTRANE_TEST_PID_FILE");
        if (!child_path || !pid_file) return 2;
        std::uint32_t pid = 0;
        std::thread launcher([&] {
            ostrane::platform::LaunchSpec desc;
            desc.program = child_path;
            desc.environment = {{"OSTRANE_TEST_ROLE", "sleep"}};
            auto child = ostrane::platform::spawn(desc);
            if (child) {
                pid = child->id();
                child->release();
            }
        });
        launcher.join();
        if (pid == 0) return 3;
        std::ofstream(std::string(pid_file) + ".tmp") << pid << "\n";
        std::rename((std::string(pid_file) + ".tmp").c_str(), pid_file);
    } else if (r != "sleep") {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
