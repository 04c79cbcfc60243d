/*
 * Starts and stops child processes on Linux. spawn prepares the program, folder and environment on
 * the calling thread, then hands fork_and_exec to the Spawner's single long-lived thread and
 * blocks until it returns. Each child gets its own process group, is killed if that thread dies,
 * and reports a failed exec through a close-on-exec pipe. The kill functions read /proc to list
 * this user's other processes and send SIGKILL to those that match a root process and its
 * descendants, an executable name, or a Python uvicorn command line.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

extern char** environ;

namespace ostrane::platform {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

// The death signal of a child follows the thread that forked it, not the
// process. Forking from whichever thread asks (the startup supervisor ends after
// the hand-over) would kill the backend with that thread, so every fork happens
// on one thread that lives as long as the process.
class Spawner {
public:
    static Spawner& instance() {
        // Never destroyed: the thread may still wait on it while the process exits.
        static Spawner* spawner = new Spawner();
        return *spawner;
    }

    template <typename F>
    auto run(F&& job) -> decltype(job()) {
        std::packaged_task<decltype(job())()> task(std::forward<F>(job));
        auto future = task.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back([&task] { task(); });
        }
        ready_.notify_one();
        return future.get();
    }

private:
    // The worker thread is detached and runs loop forever; the Spawner is never freed, so the
    // `this` it uses stays valid.
    Spawner() { std::thread([this] { loop(); }).detach(); }

    [[noreturn]] void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // The predicate guards against spurious wake-ups. The job runs after the lock is
                // released, so other callers can queue jobs while it runs.
                ready_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// Everything the child needs, prepared before the fork: between fork and exec
// only async-signal-safe calls are allowed.
struct Prepared {
    std::string program;
    std::string working_directory;
    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    std::vector<char*> argv;
};

// Copies the parent's environment without any name that desc.environment sets, then appends the
// additions. Example: with parent PATH=/bin and additions PATH=/a then PATH=/b, only PATH=/b
// reaches the child.
Prepared prepare(const LaunchSpec& desc) {
    Prepared p;
    p.program = desc.program.string();
    p.working_directory = desc.working_directory.string();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // An entry without '=' gives npos, so the whole entry is taken as its name.
        const auto eq = text.find('=');
        const std::string_view name = text.substr(0, eq);
        bool replaced = false;
        for (const auto& [added, _] : desc.environment) replaced = replaced || added == name;
        if (!replaced) p.env_storage.emplace_back(text);
    }
    // Later additions of the same name win, as repeated sets would.
    for (std::size_t i = 0; i < desc.environment.size(); ++i) {
        bool superseded = false;
        for (std::size_t j = i + 1; j < desc.environment.size(); ++j)
            superseded = superseded || desc.environment[j].first == desc.environment[i].first;
        if (!superseded) p.env_storage.push_back(desc.environment[i].first + "=" + desc.environment[i].second);
    }
    // envp holds pointers into env_storage, so env_storage must not be changed after this point.
    for (auto& entry : p.env_storage) p.envp.push_back(entry.data());
    p.envp.push_back(nullptr);
    p.argv = {p.program.data(), nullptr};
    return p;
}

// Sends the errno of the failed step to the parent through the pipe and exits with 127, using only
// write and _exit, which may be called after fork.
[[noreturn]] void child_fail(int report_fd) {
    const int err = errno;
    ssize_t written;
    do {
        written = ::write(report_fd, &err, sizeof err);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

Result<ChildProcess> fork_and_exec(Prepared& p) {
    int report[2];
    // Both ends are close-on-exec: a successful execve closes the child's write end, so the
    // parent's read sees end-of-file and returns 0.
    if (::pipe2(report, O_CLOEXEC) != 0) return make_error(errno_text(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return make_error(errno_text(err));
    }
    // In the child, the signal mask inherited from the forking thread is cleared so that the
    // program starts with no signals blocked.
    if (pid == 0) {
        ::close(report[0]);
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // An ignored SIGPIPE would otherwise be inherited through exec.
        ::signal(SIGPIPE, SIG_DFL);
        ::setpgid(0, 0);
        // The child receives SIGKILL when the thread that forked it ends, which is why every fork
        // runs on the Spawner thread.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report[1]);
        // The shell may have died between fork and prctl: then nobody kills us.
        if (::getppid() != parent) ::_exit(127);
        // An empty working directory leaves the child in the shell's current folder.
        if (!p.working_directory.empty() && ::chdir(p.working_directory.c_str()) != 0) child_fail(report[1]);
        ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
        child_fail(report[1]);
    }
    ::close(report[1]);
    // Also set here, so that the group exists whichever side runs first.
    ::setpgid(pid, pid);
    int err = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // got > 0 means the child sent an errno and exited, so it is reaped here to leave no zombie
    // process, and its error is returned. got == 0 means execve succeeded.
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return make_error(errno_text(err));
    }
    return ChildProcess(static_cast<std::uint32_t>(pid), -1);
}

// --- /proc reading for the sweep ---------------------------------------------

struct ProcInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgid = 0;
    uid_t uid = 0;
};

// Reads a whole /proc file. A process that has already exited gives an empty string, which callers
// treat as no data.
std::string read_small(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<uid_t> real_uid(pid_t pid) {
    std::istringstream status(read_small("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        // The Uid line lists the real, effective, saved and filesystem ids; only the first one,
        // the real id, is read.
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long uid = 0;
            if (fields >> uid) return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}

std::optional<ProcInfo> proc_info(pid_t pid) {
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Example: for "12 (a) b) S 1 12 ..." parsing starts after the last ')' and reads state S,
    // ppid 1 and pgid 12.
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    long pgid = 0;
    if (!(fields >> state >> ppid >> pgid)) return std::nullopt;
    auto uid = real_uid(pid);
    if (!uid) return std::nullopt;
    return ProcInfo{pid, static_cast<pid_t>(ppid), static_cast<pid_t>(pgid), *uid};
}

// The same user's processes, never this one.
std::vector<ProcInfo> own_processes() {
    std::vector<ProcInfo> result;
    const pid_t self = ::getpid();
    const uid_t me = ::getuid();
    std::error_code ec;
    // Iteration stops quietly at the first error, which gives a partial list rather than a
    // failure.
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long value = 0;
        const auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), value);
        // Only entries that are a positive number from first to last character are process ids, so
        // "self" and "12a" are skipped.
        if (parse_error != std::errc() || end != name.data() + name.size() || value <= 0) continue;
        const auto pid = static_cast<pid_t>(value);
        if (pid == self) continue;
        auto info = proc_info(pid);
        // A process that exits between listing and reading gives no info and is left out.
        if (info && info->uid == me) result.push_back(*info);
    }
    return result;
}

std::vector<std::string> command_line(pid_t pid) {
    const std::string raw = read_small("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::size_t start = 0;
    // Splits at NUL bytes. The loop stops at the end of the data, so a trailing NUL adds no empty
    // last argument.
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The executable's file name: from the link to the executable, else argv[0].
std::string image_name(pid_t pid) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && !exe.empty()) {
        std::string name = exe.filename().string();
        constexpr std::string_view deleted = " (deleted)";
        // The kernel appends " (deleted)" to the link when the executable has been removed or
        // replaced; it is stripped so that the name still matches.
        if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
        return name;
    }
    auto args = command_line(pid);
    // When the link cannot be read, the last path part of the first argument is used, so
    // /usr/bin/foo gives foo.
    if (args.empty() || args[0].empty()) return {};
    return std::filesystem::path(args[0]).filename().string();
}

void kill_all(const std::vector<pid_t>& pids) {
    // Errors are ignored because a process may already be gone.
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
}

// Accepts python, pythonw, and python followed only by digits and dots, such as python3 or
// python3.11. python3-config and pythonw3 are rejected.
bool is_python_name(std::string_view name) {
    if (!name.starts_with("python")) return false;
    std::string_view rest = name.substr(6);
    if (rest == "w") return true;
    for (char c : rest)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

Status ChildProcess::terminate() {
    // A pid of 0 marks a released or empty ChildProcess.
    if (pid_ == 0) return make_error("no process");
    if (reaped_) return {};
    // ESRCH means the process is already gone, which counts as success.
    if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0 && errno != ESRCH) return make_error(errno_text(errno));
    return {};
}

Status ChildProcess::wait() {
    if (pid_ == 0) return make_error("no process");
    if (reaped_) return {};
    int status = 0;
    for (;;) {
        if (::waitpid(static_cast<pid_t>(pid_), &status, 0) >= 0) break;
        if (errno == EINTR) continue;
        if (errno == ECHILD) break;  // already reaped elsewhere
        return make_error(errno_text(errno));
    }
    reaped_ = true;
    return {};
}

// Forgets the process without waiting for it or killing it; afterwards terminate and wait report
// "no process".
void ChildProcess::release() noexcept {
    pid_ = 0;
    handle_ = -1;
    reaped_ = false;
}

Result<ChildProcess> spawn(const LaunchSpec& desc) {
    Prepared prepared = prepare(desc);
    // prepared outlives its use, because run blocks until the spawner thread has finished
    // fork_and_exec.
    return Spawner::instance().run([&prepared] { return fork_and_exec(prepared); });
}

void kill_process_tree(std::uint32_t root_id) {
    const auto root = static_cast<pid_t>(root_id);
    // Refuses 0 and negative ids, which kill() treats as process groups or as every process,
    // refuses 1 (init), and refuses this process itself.
    if (root <= 1 || root == ::getpid()) return;
    const auto processes = own_processes();
    std::set<pid_t> targets;
    for (const auto& p : processes)
        if (p.pid == root || p.pgid == root) targets.insert(p.pid);
    // Descendants, to any depth, even those that left the group.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : processes)
            if (!targets.contains(p.pid) && targets.contains(p.ppid)) grew = targets.insert(p.pid).second || grew;
    }
    kill_all({targets.begin(), targets.end()});
}

void kill_by_image_name(std::string_view file_name) {
    if (file_name.empty()) return;
    std::vector<pid_t> targets;
    for (const auto& p : own_processes())
        if (image_name(p.pid) == file_name) targets.push_back(p.pid);
    kill_all(targets);
}

// Matches Python processes whose space-joined arguments contain "uvicorn" with "main:app"
// somewhere after it.
void kill_python_uvicorn() {
    std::vector<pid_t> targets;
    for (const auto& p : own_processes()) {
        if (!is_python_name(image_name(p.pid))) continue;
        std::string joined;
        for (const auto& arg : command_line(p.pid)) joined += arg + " ";
        const auto uvicorn = joined.find("uvicorn");
        // uvicorn + 7 starts the second search just past the word, so "main:app" must come after
        // it.
        if (uvicorn != std::string::npos && joined.find("main:app", uvicorn + 7) != std::string::npos)
            targets.push_back(p.pid);
    }
    kill_all(targets);
}

}  // namespace ostrane::platform
