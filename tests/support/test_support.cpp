/*
 * Gives tests throwaway folders, scoped changes to the environment, an isolated set of per-user
 * folders, and a way to run a child program while capturing its output. IsolatedUser combines a
 * TempDir and an EnvGuard. Its folder is created before the variables point into it, and its
 * members are destroyed in reverse order, so the environment is restored before the folder is
 * removed. A static ProcessIsolation redirects the same variables for the whole process before
 * main starts. run_program forks and execs a child, which inherits whatever environment is set at
 * that moment.
 */
#include "support/test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace ostrane::testing {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // Each name is built from two random numbers; create_directory returns false when the name
    // already exists, so a clash just tries another name, up to 100 times.
    for (int i = 0; i < 100; ++i) {
        auto candidate = base / ("ostrane-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Every error goes into ec and is ignored, so the destructor never throws; the walk stops at
    // the first error.
    std::error_code ec;
    // Restore write permission first, for tests that removed it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner_all to each entry, without following symlinks, lets remove_all delete
        // contents that a test made read-only.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

// Only the first value seen for a name is saved, so repeated set or unset calls still restore the
// value from before the guard touched it; a variable that was absent is saved as nullopt.
void EnvGuard::remember(const std::string& name) {
    for (const auto& [saved, _] : saved_)
        if (saved == name) return;
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

EnvGuard::~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // A saved nullopt means the variable did not exist, so it is removed rather than set to an
        // empty string.
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

IsolatedUser::IsolatedUser() {
    for (const char* sub : {"local", "roaming", "home", "data", "config"})
        std::filesystem::create_directories(dir_ / sub);
    env_.set("LOCALAPPDATA", (dir_ / "local").string());
    env_.set("APPDATA", (dir_ / "roaming").string());
    env_.set("HOME", (dir_ / "home").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
}

namespace {
// Reads until end of file or an error, then closes the descriptor; end of file only comes once
// every write end is closed, in parent and child alike.
std::string drain(int fd) {
    std::string out;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}
}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_directory) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // Exit codes 126 and 127 tell a failed chdir apart from a failed exec.
        if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) ::_exit(126);
        std::vector<std::string> storage{program.string()};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult result;
    // stderr is read on a second thread while stdout is read here: reading one pipe to its end
    // while the child fills the other could block both processes once a pipe buffer is full.
    std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
    result.out = drain(out_pipe[0]);
    err_reader.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137, and
    // status 0 always means a normal exit with 0.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {
// Every test process starts with its per-user folders in a temporary folder of
// its own, so that no test, even one that forgets to isolate itself, can touch
// the real user's settings, registry store or boot log.
struct ProcessIsolation {
    ProcessIsolation() {
        // The folder name carries the process id, so test processes running side by side get
        // separate folders.
        root = std::filesystem::temp_directory_path() / ("ostrane-test-user-" + std::to_string(::getpid()));
        std::error_code ec;
        for (const char* sub : {"local", "roaming", "home", "data", "config"})
            std::filesystem::create_directories(root / sub, ec);
        ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
        ::setenv("APPDATA", (root / "roaming").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~ProcessIsolation() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};
// Constructed during static initialization, before main, so the variables are redirected before
// any test code runs.
const ProcessIsolation g_isolation;
}  // namespace

// Relies on the /proc/self/exe link, so it works only where that Linux link exists.
std::filesystem::path test_binary_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace ostrane::testing
