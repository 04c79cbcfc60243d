/*
 * Runs the real shell end to end and lets tests watch and drive it. XServer starts a private Xvfb
 * display; Installation copies the shell and the demo backend into a temporary folder, with a
 * manifest holding the backend's SHA-256; ShellRun launches the shell against both, with every
 * per-user folder redirected into its own temporary directory. Tests then read what the run wrote
 * (stdout, stderr, boot.log and the demo backend's JSON-lines record file) and act on the display
 * through external tools: xdotool for windows and keys, ImageMagick's import for pictures,
 * tesseract for OCR. spawn_process puts each child in its own process group, so ShellRun can kill
 * the shell together with whatever it started.
 */
#include "e2e_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "backend/sha256.hpp"

namespace ostrane::e2e {
namespace {

// Target triple from the build, used only to form the backend's file name in binaries/.
const std::string kTriple = OSTRANE_TARGET_TRIPLE;

std::string slurp(const std::filesystem::path& path) { return testing::read_text(path); }

// Runs the command through /bin/sh and returns all of its standard output; the exit status is
// ignored, and if popen fails the result is an empty string.
std::string run_capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

// The parent returns the child's pid at once without waiting; the child makes itself leader of a
// new process group, so that pgid equals pid and kill(-pid) in ShellRun::kill_now reaches the
// whole tree.
int spawn_process(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            const std::filesystem::path& out, const std::filesystem::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // The overwrite flag 1 lets a later pair replace an earlier one or an inherited value of
        // the same name; ShellRun relies on this so the caller's variables win over its defaults.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        // Standard input comes from /dev/null so the child can never block reading the terminal.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // Both output files are truncated, so each run starts them empty.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // execvp wants non-const char*, so the arguments are copied into storage that stays alive
        // up to the exec; if execvp fails the child leaves with 127 through _exit, which skips the
        // parent's atexit handlers and destructors.
        std::vector<char*> argv;
        std::vector<std::string> storage = args;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

XServer::XServer() {
    // A display number of our own: free ones are found by their lock files.
    for (int n = 90 + (::getpid() % 400);; ++n) {
        // The search starts at a pid-dependent display so parallel test processes rarely collide:
        // pid 12345 gives 12345 % 400 = 345, so the first candidate is :435.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        number_ = n;
        break;
    }
    // Xvfb accepts no TCP connections; its output goes nowhere.
    pid_ = spawn_process({"Xvfb", display(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, "/dev/null",
                 "/dev/null");
    // The display counts as ready once its Unix socket exists; the constructor returns then or
    // after 10 s, whichever comes first.
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    wait_until([&] { return std::filesystem::exists(socket); }, 10s);
}

// SIGTERM, then a blocking waitpid, so the server has exited and been reaped before the next test
// picks a display.
XServer::~XServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// The digest is taken from the copied backend, so a test that alters that file or rewrites the
// manifest afterwards makes the two disagree; copy_file with default options throws if the target
// exists, which the fresh temporary folder rules out.
Installation::Installation() {
    std::filesystem::copy_file(OSTRANE_SHELL, shell());
    std::filesystem::create_directories(dir() / "binaries");
    std::filesystem::copy_file(OSTRANE_DEMO_BACKEND, backend());
    backend::Sha256 hasher;
    hasher.update(testing::read_text(backend()));
    write_manifest(backend::to_hex(hasher.finalize()));
}

// For example "binaries/ostrane_backend-" followed by the triple, under the installation folder.
std::filesystem::path Installation::backend() const {
    return dir() / "binaries" / ("ostrane_backend-" + kTriple);
}

// Replaces the whole manifest with {"sha256":"<hex>"}, so a test can plant any digest.
void Installation::write_manifest(const std::string& sha256) {
    testing::write_text(dir() / "backend.manifest.json", "{\"sha256\":\"" + sha256 + "\"}\n");
}

// Written verbatim and only on request; by default the installation has no edition manifest.
void Installation::write_edition(const std::string& json) { testing::write_text(dir() / "edition_manifest.json", json); }

// before_start runs after the six subfolders exist, so it can write into them before the shell
// reads anything.
ShellRun::ShellRun(const Installation& install, const XServer& x, std::vector<std::pair<std::string, std::string>> env,
                   const std::function<void(const std::filesystem::path&)>& before_start) {
    for (const char* sub : {"local", "roaming", "home", "data", "config", "tmp"})
        std::filesystem::create_directories(user_ / sub);
    if (before_start) before_start(user_.path());
    // The cache and runtime variables share tmp, which is then narrowed to mode 0700 as runtime
    // directories require; the caller's pairs are appended after these defaults.
    std::vector<std::pair<std::string, std::string>> all = {
        {"DISPLAY", x.display()},
        {"LOCALAPPDATA", (user_ / "local").string()},
        {"APPDATA", (user_ / "roaming").string()},
        {"HOME", (user_ / "home").string()},
        {"XDG_DATA_HOME", (user_ / "data").string()},
        {"XDG_CONFIG_HOME", (user_ / "config").string()},
        {"XDG_CACHE_HOME", (user_ / "tmp").string()},
        {"XDG_RUNTIME_DIR", (user_ / "tmp").string()},
        {"OSTRANE_DEMO_RECORD", (user_ / "record.jsonl").string()},
        // Leaks inside the toolkit at exit are not ours to report.
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"NO_AT_BRIDGE", "1"},
    };
    ::chmod((user_ / "tmp").c_str(), 0700);
    all.insert(all.end(), env.begin(), env.end());
    // The shell starts with no arguments; its output lands in the run's own folder, where out()
    // and err() read it.
    pid_ = spawn_process({install.shell().string()}, all, user_ / "stdout.txt", user_ / "stderr.txt");
}

ShellRun::~ShellRun() { kill_now(); }

// Polls waitpid with WNOHANG every 20 ms; the do-while makes at least one check even with a zero
// limit, and the cached status answers later calls, since a reaped child cannot be waited for
// again.
std::optional<int> ShellRun::wait_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Normal exits give their code; a signal gives 128 plus its number, so SIGKILL (9)
            // reads as 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void ShellRun::kill_now() {
    // Skipped once the exit status is known or when no child was started; the group is killed
    // first, then the shell itself, and the wait reaps it.
    if (!status_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        wait_exit(10s);
    }
}

std::string ShellRun::out() const { return slurp(user_ / "stdout.txt"); }
std::string ShellRun::err() const { return slurp(user_ / "stderr.txt"); }
std::string ShellRun::boot_log() const { return slurp(user_ / "local" / "Ostrane" / "logs" / "boot.log"); }

// Each line is parsed without exceptions; a malformed or half-written line yields a discarded
// value and is left out.
std::vector<Json> ShellRun::records() const {
    std::vector<Json> out;
    std::istringstream lines(slurp(user_ / "record.jsonl"));
    std::string line;
    while (std::getline(lines, line)) {
        auto parsed = Json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) out.push_back(std::move(parsed));
    }
    return out;
}

// Polls every 50 ms; the last check after the deadline means a condition that turns true at the
// very end still counts, and a zero limit checks once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// The regex '.' matches any window with a non-empty title; xdotool prints one id per line, and
// each id's name is fetched with its trailing newline removed.
std::vector<std::string> visible_windows(const XServer& x) {
    const std::string ids = run_capture("DISPLAY=" + x.display() + " xdotool search --onlyvisible --name '.' 2>/dev/null");
    std::vector<std::string> names;
    std::istringstream lines(ids);
    std::string id;
    while (std::getline(lines, id)) {
        std::string name = run_capture("DISPLAY=" + x.display() + " xdotool getwindowname " + id + " 2>/dev/null");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// The title is anchored with ^ and $ for an exact match, and only the first id found is used;
// windowfocus --sync waits until the focus has moved. Each key is a separate xdotool call, and the
// first failure stops the rest.
bool type_keys(const XServer& x, const std::string& title, const std::vector<std::string>& keys, bool focus) {
    const std::string env = "DISPLAY=" + x.display() + " ";
    if (focus) {
        std::string id = run_capture(env + "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        id = id.substr(0, id.find('\n'));
        if (id.empty()) return false;
        if (std::system((env + "xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str()) != 0) return false;
    }
    for (const auto& key : keys) {
        if (std::system((env + "xdotool key --delay 50 " + key + " >/dev/null 2>&1").c_str()) != 0) return false;
        std::this_thread::sleep_for(150ms);
    }
    return true;
}

// Runs the build-provided close helper with the title; success means it exited with 0.
bool request_close(const XServer& x, const std::string& title) {
    const std::string command = "DISPLAY=" + x.display() + " '" OSTRANE_SEND_CLOSE "' '" + title + "'";
    return std::system(command.c_str()) == 0;
}

// The return value of import is ignored, so the path comes back even when no picture was written.
std::filesystem::path screenshot(const XServer& x, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(OSTRANE_ARTIFACTS_DIR);
    std::filesystem::create_directories(dir);
    const auto file = dir / (name + ".png");
    const std::string command =
        "import -display " + x.display() + " -window root '" + file.string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return file;
}

// Geometry is WxH+left+top: width 400, height 50 at (100, 200) gives "400x50+100+200". The crop is
// enlarged three times, made gray and negated, turning light-on-dark text into dark-on-light for
// tesseract. An empty string means the grab failed.
std::string read_screen_text(const XServer& x, int left, int top, int width, int height) {
    testing::TempDir dir;
    const auto image = dir / "region.png";
    const std::string geometry =
        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top);
    const std::string grab = "import -display " + x.display() + " -window root -crop " + geometry +
                             " -resize 300% -colorspace Gray -negate '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(grab.c_str()) != 0) return {};
    return run_capture("tesseract '" + image.string() + "' - 2>/dev/null");
}

// kill with signal 0 sends nothing and only tests that the pid exists. In /proc/<pid>/stat the
// state letter sits two characters after the last ')', since the command name inside the
// parentheses may itself hold ')'. An unreadable stat file counts as alive.
bool process_alive(int pid) {
    if (::kill(pid, 0) != 0) return false;
    // A zombie is gone for our purposes.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    const auto close = content.rfind(')');
    return close == std::string::npos || content.size() < close + 3 || content[close + 2] != 'Z';
}

// Only all-digit entries are processes; links that cannot be read, such as other users' processes,
// are skipped. The exe link is compared with the path as given, not canonicalised.
std::vector<int> processes_running(const std::filesystem::path& executable) {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
        if (!link_ec && exe == executable && process_alive(std::stoi(name))) pids.push_back(std::stoi(name));
    }
    return pids;
}

// Returns a pointer into the given vector, valid only while that vector lives; missing keys read
// as "" and do not match.
const Json* find_request(const std::vector<Json>& records, const std::string& method, const std::string& path) {
    for (const auto& r : records)
        if (r.value("event", "") == "request" && r.value("method", "") == method && r.value("path", "") == path)
            return &r;
    return nullptr;
}

}  // namespace ostrane::e2e
