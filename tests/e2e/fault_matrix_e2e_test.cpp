// The start-up faults a user can meet, end to end: what the user sees (one
// error on the splash, or a normal start), that nothing hangs, that no process
// is left behind, and that the security token shows up nowhere it should not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool marked(const ShellRun& run, const std::string& label) { return run.boot_log().find(label) != std::string::npos; }

// The token the backend was given: its record file holds it by design, and it
// must show up nowhere else the shell writes.
void expect_token_kept(const ShellRun& run) {
    const auto records = run.records();
    if (records.empty()) return;
    const std::string token = records.front()["env"].value("OSTRANE_SECURITY_TOKEN", "");
    ASSERT_EQ(token.size(), 43u);
    std::vector<std::pair<std::string, std::string>> places = {
        {"stdout", run.out()}, {"stderr", run.err()}, {"boot.log", run.boot_log()}};
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.user_root(), ec)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "record.jsonl") continue;
        // Settings, the registry store and anything else the shell left in the
        // per-user folders.
        if (name == "config.json" || entry.path().extension() == ".json" || entry.path().extension() == ".log")
            places.emplace_back(entry.path().string(), ostrane::testing::read_text(entry.path()));
    }
    for (const auto& [where, text] : places) EXPECT_EQ(text.find(token), std::string::npos) << "token in " << where;
}

// A program of the test's own holding port 8001 on 127.0.0.1: it accepts each
// connection and drops it without a word.
class PortSquatter {
public:
    PortSquatter() {
        // Plain SO_REUSEADDR, no SO_REUSEPORT: the backend cannot share the
        // port with us. Connections the last backend closed may hold the port
        // in TIME_WAIT for up to a minute; wait for them.
        const auto until = std::chrono::steady_clock::now() + 70s;
        do {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(8001);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0;
            if (bound_) break;
            ::close(fd_);
            std::this_thread::sleep_for(500ms);
        } while (std::chrono::steady_clock::now() < until);
        if (bound_)
            thread_ = std::thread([this] {
                while (!stop_) {
                    const int c = ::accept(fd_, nullptr, nullptr);
                    if (c < 0) continue;
                    // A reset, not a close: no TIME_WAIT is left on the port to
                    // keep the next test's backend from binding it.
                    const linger reset{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    ::close(c);
                }
            });
    }
    ~PortSquatter() {
        stop_ = true;
        if (bound_) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
        if (thread_.joinable()) thread_.join();
    }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct StartFault {
    const char* name;
    std::function<void(Installation&)> break_install;
    std::vector<std::pair<std::string, std::string>> env;
    const char* failure_mark;  // the supervisor's boot-trace mark
    const char* error_line;    // the one error line on standard error
    std::chrono::seconds limit;
};

void PrintTo(const StartFault& fault, std::ostream* os) { *os << fault.name; }

const std::string kSpawnFailed = "Erreur au lancement de FastAPI: ";
const std::string kWaitFailed =
    "Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le temps imparti\n";

const StartFault kStartFaults[] = {
    {"backend_missing", [](Installation& i) { std::filesystem::remove(i.backend()); }, {},
     "fastapi_thread: spawn_failed", kSpawnFailed.c_str(), std::chrono::seconds(30)},
    {"backend_not_executable",
     [](Installation& i) {
         std::filesystem::permissions(i.backend(), std::filesystem::perms::owner_all | std::filesystem::perms::group_all |
                                                       std::filesystem::perms::others_all,
                                      std::filesystem::perm_options::remove);
         std::filesystem::permissions(i.backend(), std::filesystem::perms::owner_read,
                                      std::filesystem::perm_options::add);
     },
     {}, "fastapi_thread: spawn_failed", kSpawnFailed.c_str(), std::chrono::seconds(30)},
    {"manifest_missing", [](Installation& i) { std::filesystem::remove(i.dir() / "backend.manifest.json"); }, {},
     "fastapi_thread: integrity_check_failed", "[Integrity] backend.manifest.json introuvable.\n",
     std::chrono::seconds(30)},
    {"manifest_wrong_digest", [](Installation& i) { i.write_manifest(std::string(64, 'a')); }, {},
     "fastapi_thread: integrity_check_failed", "[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n",
     std::chrono::seconds(30)},
    {"backend_exits_at_once", [](Installation&) {}, {{"OSTRANE_DEMO_EXIT_AT_START", "3"}},
     "fastapi_thread: wait_for_server_failed", kWaitFailed.c_str(), std::chrono::seconds(60)},
    // Each health request waits for its read time-out: the longest case.
    {"backend_never_answers_health", [](Installation&) {}, {{"OSTRANE_DEMO_HEALTH_HANG", "1"}},
     "fastapi_thread: wait_for_server_failed", kWaitFailed.c_str(), std::chrono::seconds(150)},
};

class StartFaultE2E : public ::testing::TestWithParam<StartFault> {};

TEST_P(StartFaultE2E, ShowsOneErrorOnTheSplashAndLeavesNoProcess) {
    const StartFault& fault = GetParam();
    XServer x;
    Installation install;
    fault.break_install(install);
    ShellRun run(install, x, fault.env);

    ASSERT_TRUE(wait_until([&] { return marked(run, fault.failure_mark); }, fault.limit)) << run.out() << run.err();
    std::this_thread::sleep_for(500ms);
    screenshot(x, std::string("e2e-fault-") + fault.name);
    // The splash stays with its error; the main window never appeared.
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane"});
    EXPECT_FALSE(marked(run, "main_window_shown"));
    EXPECT_EQ(count(run.boot_log(), fault.failure_mark), 1u);
    const std::string err = run.err();
    EXPECT_EQ(count(err, fault.error_line), 1u) << err;
    // No second failure followed the first.
    EXPECT_LE(count(err, "Erreur au "), 1u) << err;

    // Closing the splash ends the shell and everything it started.
    ASSERT_TRUE(request_close(x, "Ostrane"));
    const auto status = run.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the shell hangs after closing the splash";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 1s));
    expect_token_kept(run);
}

INSTANTIATE_TEST_SUITE_P(Faults, StartFaultE2E, ::testing::ValuesIn(kStartFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FaultMatrixE2E, PortTakenByAnotherProgramGivesOneErrorOnTheSplash) {
    PortSquatter squatter;
    ASSERT_TRUE(squatter.bound()) << "port 8001 stayed busy before the test";
    XServer x;
    Installation install;
    ShellRun run(install, x);

    ASSERT_TRUE(wait_until([&] { return marked(run, "fastapi_thread: wait_for_server_failed"); }, 90s))
        << run.out() << run.err();
    EXPECT_FALSE(marked(run, "main_window_shown"));
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane"});
    EXPECT_EQ(count(run.err(), kWaitFailed), 1u) << run.err();
    ASSERT_TRUE(request_close(x, "Ostrane"));
    ASSERT_TRUE(run.wait_exit(15s).has_value());
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 1s));
    expect_token_kept(run);
}

TEST(FaultMatrixE2E, BackendAnswering503ForAWhileStartsNormally) {
    XServer x;
    Installation install;
    ShellRun run(install, x, {{"OSTRANE_DEMO_HEALTHY_AFTER", "6"}});

    ASSERT_TRUE(wait_until([&] { return marked(run, "main_window_shown"); }, 60s)) << run.out() << run.err();
    // Six answers of 503 came first, after any attempts the backend was not yet
    // listening for.
    const std::string log = run.boot_log();
    const auto at = log.find("wait_for_server: health_ok at attempt=");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GE(std::stoi(log.substr(at + std::string_view("wait_for_server: health_ok at attempt=").size())), 7) << log;
    EXPECT_TRUE(wait_until([&] { return visible_windows(x) == std::vector<std::string>{"Ostrane"}; }, 10s));
    EXPECT_EQ(run.err().find("Erreur"), std::string::npos) << run.err();
    ASSERT_TRUE(request_close(x, "Ostrane"));
    const auto status = run.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 1s));
    expect_token_kept(run);
}

TEST(FaultMatrixE2E, BackendKilledAfterHandOverThenMainWindowClosed) {
    XServer x;
    Installation install;
    ShellRun run(install, x);

    ASSERT_TRUE(wait_until([&] { return marked(run, "main_window_shown"); }, 60s)) << run.out() << run.err();
    const auto backends = processes_running(install.backend());
    ASSERT_EQ(backends.size(), 1u);
    ::kill(backends.front(), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 5s));

    ASSERT_TRUE(request_close(x, "Ostrane"));
    const auto status = run.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the close hangs on a dead backend\n" << run.out() << run.err();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(run.out().find("[App] Backend arrêté\n"), std::string::npos) << run.out();
    expect_token_kept(run);
}

// The shell killed outright at a stage of the start: its backend must not
// outlive it by more than a second.
struct KillStage {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* kill_at;  // boot-trace mark after which the shell is killed
};

void PrintTo(const KillStage& stage, std::ostream* os) { *os << stage.name; }

const KillStage kKillStages[] = {
    {"before_launch", {}, "after_load_config"},
    {"during_health_wait", {{"OSTRANE_DEMO_HEALTH_DELAY_MS", "30000"}}, "fastapi_thread: wait_for_server_start"},
    {"after_hand_over", {}, "fastapi_thread: main_window_shown"},
};

class ShellKilledE2E : public ::testing::TestWithParam<KillStage> {};

TEST_P(ShellKilledE2E, BackendIsGoneWithinOneSecond) {
    const KillStage& stage = GetParam();
    XServer x;
    Installation install;
    ShellRun run(install, x, stage.env);

    ASSERT_TRUE(wait_until([&] { return marked(run, stage.kill_at); }, 60s)) << run.out() << run.err();
    if (std::string(stage.name) == "during_health_wait") {
        ASSERT_TRUE(wait_until([&] { return !run.records().empty(); }, 20s)) << "the backend never started";
    }
    // The shell alone, not its process group: the backend must go by itself.
    ::kill(run.pid(), SIGKILL);
    ASSERT_TRUE(run.wait_exit(5s).has_value());
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 1s))
        << "backend still running after the shell was killed";
    expect_token_kept(run);
}

INSTANTIATE_TEST_SUITE_P(Stages, ShellKilledE2E, ::testing::ValuesIn(kKillStages),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
