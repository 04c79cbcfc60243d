#pragma once
// The real shell under Xvfb with the demo backend installed beside it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "support/test_support.hpp"

namespace ostrane::e2e {

using namespace std::chrono_literals;

// A private X server for one test.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    std::string display() const { return ":" + std::to_string(number_); }

private:
    int number_ = 0;
    int pid_ = 0;
};

// A temporary installation: the shell, the demo backend under its target-
// qualified name in binaries/, and backend.manifest.json with its digest.
class Installation {
public:
    Installation();
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path shell() const { return dir() / "ostrane"; }
    std::filesystem::path backend() const;
    void write_manifest(const std::string& sha256);
    void write_edition(const std::string& json);

private:
    testing::TempDir dir_;
};

// One run of the shell, with its own per-user folders and record file.
class ShellRun {
public:
    // `before_start` may lay files into the run's per-user folder (its argument)
    // before the shell starts: settings, say.
    ShellRun(const Installation& install, const XServer& x, std::vector<std::pair<std::string, std::string>> env = {},
             const std::function<void(const std::filesystem::path&)>& before_start = {});
    ~ShellRun();
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    int pid() const { return pid_; }
    // Exit status once the process ended within the time, else nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void kill_now();

    std::string out() const;
    std::string err() const;
    std::string boot_log() const;
    std::vector<Json> records() const;
    std::filesystem::path user_root() const { return user_.path(); }


private:
    testing::TempDir user_;
    int pid_ = 0;
    std::optional<int> status_;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Starts a program in a process group of its own, with these variables added,
// standard output and error to the files.
int spawn_process(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& out, const std::filesystem::path& err);

// Names of the visible top-level windows.
std::vector<std::string> visible_windows(const XServer& x);
// Gives the keyboard focus to the visible window titled `title` and types the
// keys, one xdotool key name each, with a short pause between them. With
// `focus` false the keys go where the focus already is: an open menu, say,
// which giving the window the focus again would close.
bool type_keys(const XServer& x, const std::string& title, const std::vector<std::string>& keys, bool focus = true);
// Sends the window manager's close request to the window titled `title`.
bool request_close(const XServer& x, const std::string& title);
// Saves a picture of the whole screen under the build's artifacts folder.
std::filesystem::path screenshot(const XServer& x, const std::string& name);

// The text shown in a region of the screen, read by OCR (tesseract). For the
// splash page, whose light text sits on a dark background.
std::string read_screen_text(const XServer& x, int left, int top, int width, int height);

bool process_alive(int pid);
// Ids of live processes running this executable file.
std::vector<int> processes_running(const std::filesystem::path& executable);

// Whether the record holds a request with this method and path.
const Json* find_request(const std::vector<Json>& records, const std::string& method, const std::string& path);

}  // namespace ostrane::e2e
