// The startup supervisor against the demo backend, with recording windows: the
// exact events and window operations, the boot-trace marks, and exactly one
// error on each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "app/boot_trace.hpp"
#include "backend/launch.hpp"
#include "backend/names.hpp"
#include "backend/supervisor.hpp"
#include "backend_test_support.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

using namespace std::chrono_literals;

// The installed copies are named from this through target_qualified_name, matching the name passed
// in inputs.
const std::string kName = "ostrane_backend";

// Both windows write to one log, so that the order across them shows.
struct OpLog {
    // Guards ops for callers on different threads. ops() in the fixture takes it to copy the list.
    std::mutex mutex;
    std::vector<std::string> ops;
    void add(std::string op) {
        std::lock_guard lock(mutex);
        ops.push_back(std::move(op));
    }
};

// A Window that performs nothing and appends one line per call: the label, then the operation and
// its argument. The expected vectors in the tests are written in this format.
class RecordingWindow : public Window {
public:
    RecordingWindow(std::string label, std::shared_ptr<OpLog> log) : label_(std::move(label)), log_(std::move(log)) {}
    std::string label() const override { return label_; }
    void emit(std::string_view event, const Json& payload) override {
        // The payload is dumped compactly with ensure_ascii off, the same form as
        // Json(text).dump() in status(), so accented texts compare equal.
        log_->add(label_ + " emit " + std::string(event) + " " + payload.dump(-1, ' ', false));
    }
    void eval(std::string_view script) override { log_->add(label_ + " eval " + std::string(script)); }
    void set_title(std::string_view title) override { log_->add(label_ + " title " + std::string(title)); }
    void show() override { log_->add(label_ + " show"); }
    void focus() override { log_->add(label_ + " focus"); }
    void close() override { log_->add(label_ + " close"); }
    void navigate(std::string_view url) override { log_->add(label_ + " navigate " + std::string(url)); }

private:
    std::string label_;
    std::shared_ptr<OpLog> log_;
};

// status and error_event build the log line for a loading-status or loading-error emit, quoting
// the text as a JSON string. For example, attempt(3, 40) is the status "Démarrage du serveur...
// (3/40)".
std::string status(const std::string& text) { return "splashscreen emit loading-status " + Json(text).dump(); }
std::string error_event(const std::string& text) { return "splashscreen emit loading-error " + Json(text).dump(); }
std::string attempt(int n, int max) {
    return status("Démarrage du serveur... (" + std::to_string(n) + "/" + std::to_string(max) + ")");
}

// The labels of the boot-trace lines written since the fixture started.
std::vector<std::string> labels_since(std::size_t offset) {
    // offset is a trace size recorded earlier, so only lines appended since then are parsed.
    const std::string text = read_text(boot_trace::path()).substr(offset);
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines end with CRLF; a final line without one runs to the end of the text.
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The label is what follows " ms] ". A line ending in " ms] fastapi_thread: enter" yields
        // "fastapi_thread: enter", and lines without the marker are skipped.
        const auto at = line.find(" ms] ");
        if (at != std::string::npos) labels.push_back(line.substr(at + 5));
        // Skips the two-character terminator. After the last line, start passes text.size() and
        // the loop ends.
        start = end + 2;
    }
    return labels;
}

// Each test starts from its own offset in the boot trace, so labels_since sees only its lines. The
// destructor ends whatever backend the supervisor left in the slot.
class SupervisorTest : public ::testing::Test {
protected:
    SupervisorTest() {
        // Marking before measuring puts the fixture's own line before the offset, so it is not
        // among the compared labels.
        boot_trace::mark("supervisor test start");
        trace_offset_ = read_text(boot_trace::path()).size();
        // The backend that the supervisor launches inherits this, so its record goes to
        // launched.jsonl, apart from the test server's server.jsonl.
        env_.set("OSTRANE_DEMO_RECORD", (record_dir_ / "launched.jsonl").string());
    }
    ~SupervisorTest() override {
        // Under the slot's lock, a backend left running is killed with its tree, then terminated
        // and waited for. The results are discarded because it may have exited already.
        std::lock_guard lock(slot_->mutex);
        if (slot_->child) {
            platform::kill_process_tree(slot_->child->id());
            (void)slot_->child->terminate();
            (void)slot_->child->wait();
        }
    }

    // Both recording windows share log_, and the fixture's slot and app folder are used. The
    // pauses are shortened to keep runs brief, while the attempt count keeps the supervisor's
    // default, which the tests expect to be 40.
    backend::SupervisorInputs inputs() {
        backend::SupervisorInputs in;
        in.splash = std::make_shared<RecordingWindow>("splashscreen", log_);
        in.main = std::make_shared<RecordingWindow>("main", log_);
        in.language = "en";
        in.security_token = "token-for-this-run";
        in.network_mode = "standard";
        in.slot = slot_;
        in.app_dir = app_.path();
        in.backend_name = kName;
        in.edition_id = "ostrane";
        in.timings.health_pause = 20ms;
        in.timings.handover_pause = 10ms;
        in.timings.integrity_failure_pause = 10ms;
        return in;
    }

    // A backend that the test starts itself, so that the attempt at which the
    // supervisor sees it healthy does not depend on how fast a process starts.
    // The backend the supervisor launches then exits at once.
    void start_health_server(std::vector<std::pair<std::string, std::string>> knobs) {
        knobs.emplace_back("OSTRANE_DEMO_EXIT_AT_START", "");
        // The server records into server.jsonl, so the health requests counted later come only
        // from it.
        knobs.emplace_back("OSTRANE_DEMO_RECORD", (record_dir_ / "server.jsonl").string());
        auto child = platform::spawn({kDemoBackend, knobs, app_.path()});
        ASSERT_TRUE(child.ok()) << child.error();
        // Owned through server_, which the timeout test resets at the end of each case.
        server_ = std::make_unique<OwnedChild>(std::move(child).value());
        ASSERT_TRUE(wait_until(backend_listening));
        // Set only after the server was spawned and is listening. Only the supervisor's backend
        // inherits it, so that backend exits at once and the health requests reach the test's
        // server.
        env_.set("OSTRANE_DEMO_EXIT_AT_START", "0");
    }

    std::vector<std::string> ops() {
        std::lock_guard lock(log_->mutex);
        return log_->ops;
    }
    // The three operations before any health attempt: the language is sent, then two status texts.
    std::vector<std::string> opening() {
        return {"splashscreen emit set-language \"en\"", status("Initialisation d'Ostrane..."),
                status("Démarrage du serveur...")};
    }
    // After health: two statuses, then main is sent to the local address through eval, the splash
    // closes, and main is shown and focused, in that order.
    std::vector<std::string> handover() {
        return {status("Serveur prêt !"), status("Chargement de l'interface..."),
                "main eval window.location.replace('http://localhost:8001')", "splashscreen close", "main show",
                "main focus"};
    }
    // True only while the slot holds a child whose handle is still valid. The slot is read under
    // its lock.
    bool slot_holds_child() {
        std::lock_guard lock(slot_->mutex);
        return slot_->child.has_value() && slot_->child->valid();
    }

    TempDir app_;
    TempDir record_dir_;
    EnvGuard env_;
    std::shared_ptr<OpLog> log_ = std::make_shared<OpLog>();
    std::shared_ptr<BackendSlot> slot_ = std::make_shared<BackendSlot>();
    std::unique_ptr<OwnedChild> server_;
    std::size_t trace_offset_ = 0;
};

// The test server answers the first health request, so attempt 1 is the only attempt. The stderr
// line and the integrity_skipped label show that no binary was found to verify and the launch went
// ahead.
TEST_F(SupervisorTest, HealthyAtOnceHandsOverInOrder) {
    install_copy(kDemoBackend, app_ / "backend" / backend::target_qualified_name(kName));
    start_health_server({});
    ::testing::internal::CaptureStderr();
    backend::run_startup_supervisor(inputs());
    const std::string err = ::testing::internal::GetCapturedStderr();

    auto expected = opening();
    expected.push_back(attempt(1, 40));
    for (auto& op : handover()) expected.push_back(op);
    EXPECT_EQ(ops(), expected);
    EXPECT_TRUE(slot_holds_child());
    EXPECT_NE(err.find("[Integrity] Binaire non trouvé pour vérification — délégué à start_fastapi_server\n"),
              std::string::npos);
    EXPECT_EQ(labels_since(trace_offset_),
              (std::vector<std::string>{"fastapi_thread: enter", "fastapi_thread: before_integrity_resolution",
                                        "fastapi_thread: integrity_skipped_binary_not_found",
                                        "fastapi_thread: before_spawn", "fastapi_thread: spawn_returned",
                                        "fastapi_thread: wait_for_server_start",
                                        "wait_for_server: health_ok at attempt=1", "fastapi_thread: server_ready",
                                        "fastapi_thread: main_window_shown"}));
}

// The server refuses six health requests with 503 and answers the seventh. The trace holds a
// still_waiting mark only at attempt 4, not at every attempt.
TEST_F(SupervisorTest, HealthyAtAttemptSevenAfterRefusalsAndTracesAttemptFourOnly) {
    install_copy(kDemoBackend, app_ / "backend" / backend::target_qualified_name(kName));
    start_health_server({{"OSTRANE_DEMO_HEALTHY_AFTER", "6"}, {"OSTRANE_DEMO_STARTING_STATUS", "503"}});
    ::testing::internal::CaptureStderr();
    backend::run_startup_supervisor(inputs());
    ::testing::internal::GetCapturedStderr();

    auto expected = opening();
    // Seven attempt statuses, 1/40 through 7/40, come before the handover.
    for (int n = 1; n <= 7; ++n) expected.push_back(attempt(n, 40));
    for (auto& op : handover()) expected.push_back(op);
    EXPECT_EQ(ops(), expected);

    const auto labels = labels_since(trace_offset_);
    std::vector<std::string> waiting;
    for (const auto& l : labels)
        if (l.rfind("wait_for_server:", 0) == 0) waiting.push_back(l);
    EXPECT_EQ(waiting, (std::vector<std::string>{"wait_for_server: still_waiting attempt=4",
                                                 "wait_for_server: health_ok at attempt=7"}));
    // The backend saw seven health requests: each 503 was followed by another.
    int health = 0;
    // Counting /health requests in the server's own record confirms that each attempt reached it.
    for (const auto& line : read_record(record_dir_ / "server.jsonl"))
        if (line.value("path", "") == "/health") ++health;
    EXPECT_EQ(health, 7);
}

// Each case has its own app folder and server. With 8 attempts the supervisor sends 1/8 through
// 8/8, then one timeout error. The trace marks attempts 4 and 8 before the failure, and the
// backend is left in the slot.
TEST_F(SupervisorTest, NeverHealthyEndsWithTheTimeoutErrorAndKeepsTheBackend) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> knobs;
    };
    const std::vector<Case> cases = {
        {"always 503", {{"OSTRANE_DEMO_HEALTHY_AFTER", "1000"}}},
        {"never answers", {{"OSTRANE_DEMO_HEALTH_HANG", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir app;
        install_copy(kDemoBackend, app / "backend" / backend::target_qualified_name(kName));
        start_health_server(c.knobs);
        // Cleared so that each case's comparison starts from an empty log.
        log_->ops.clear();
        auto in = inputs();
        in.app_dir = app.path();
        in.timings.health_attempts = 8;
        // The 200 ms read timeout bounds each attempt against the server that never answers.
        in.timings.health_read_timeout = 200ms;
        // The offset is taken per case, because trace_offset_ would also include the earlier
        // case's lines.
        const auto offset = read_text(boot_trace::path()).size();
        ::testing::internal::CaptureStderr();
        backend::run_startup_supervisor(in);
        const std::string err = ::testing::internal::GetCapturedStderr();

        auto expected = opening();
        for (int n = 1; n <= 8; ++n) expected.push_back(attempt(n, 8));
        expected.push_back(error_event("Le serveur n'a pas pu démarrer dans le temps imparti"));
        EXPECT_EQ(ops(), expected);
        EXPECT_NE(err.find("Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le temps imparti\n"),
                  std::string::npos);
        std::vector<std::string> waiting;
        for (const auto& l : labels_since(offset))
            if (l.rfind("wait_for_server:", 0) == 0 || l == "fastapi_thread: wait_for_server_failed")
                waiting.push_back(l);
        EXPECT_EQ(waiting, (std::vector<std::string>{"wait_for_server: still_waiting attempt=4",
                                                     "wait_for_server: still_waiting attempt=8",
                                                     "fastapi_thread: wait_for_server_failed"}));
        EXPECT_TRUE(slot_holds_child());  // left running, for the close of the main window
        // This case's server is dropped before the next case starts its own and waits for it to
        // listen.
        server_.reset();
    }
}

// Nothing planted gives the not-found error, and a text file at APP/backend/T is found but fails
// with EACCES. Each case must produce one loading-error right after the opening, the same text on
// stderr, a trace ending at spawn_failed, and an empty slot.
TEST_F(SupervisorTest, LaunchFailuresSendOneErrorAndNothingAfter) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> plant;
        std::function<std::string(const std::filesystem::path&)> error;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::filesystem::path&) {},
         [](const std::filesystem::path& app) {
             return "Backend introuvable (ni standalone ni onefile) dans " + backend::quoted_path(app);
         }},
        {"not executable",
         [](const std::filesystem::path& app) {
             std::filesystem::create_directories(app / "backend");
             write_text(app / "backend" / backend::target_qualified_name(kName), "not a program");
         },
         [](const std::filesystem::path&) { return std::generic_category().message(EACCES); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir app;
        c.plant(app.path());
        log_->ops.clear();
        auto in = inputs();
        in.app_dir = app.path();
        const auto offset = read_text(boot_trace::path()).size();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        backend::run_startup_supervisor(in);
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();

        auto expected = opening();
        expected.push_back(error_event("Impossible de démarrer le serveur: " + c.error(app.path())));
        EXPECT_EQ(ops(), expected);
        EXPECT_NE(err.find("Erreur au lancement de FastAPI: " + c.error(app.path()) + "\n"), std::string::npos);
        const auto labels = labels_since(offset);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.back(), "fastapi_thread: spawn_failed");
        EXPECT_FALSE(slot_holds_child());
    }
}

TEST_F(SupervisorTest, IntegrityFailureSendsTheMessageAndStartsNothing) {
    const auto exe = app_ / "binaries" / backend::target_qualified_name(kName);
    install_copy(kDemoBackend, exe);
    // The manifest sits in APP next to a copy in APP/binaries. The test expects the integrity
    // check to reject the copy, with a message that begins with the manifest's expected value.
    write_text(app_ / "backend.manifest.json", R"({"sha256":")" + std::string(64, '0') + R"("})");
    ::testing::internal::CaptureStderr();
    backend::run_startup_supervisor(inputs());
    const std::string err = ::testing::internal::GetCapturedStderr();

    const auto all = ops();
    // Exactly four operations: the opening three and the error, with no attempt status.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), opening());
    const std::string prefix = "splashscreen emit loading-error ";
    ASSERT_EQ(all[3].rfind(prefix, 0), 0u);
    // The payload is parsed back from the log line to recover the unescaped message.
    const std::string message = Json::parse(all[3].substr(prefix.size())).get<std::string>();
    EXPECT_EQ(message.rfind("[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " + std::string(64, '0'), 0),
              0u);
    // The same message, with a newline, must appear on stderr.
    EXPECT_NE(err.find(message + "\n"), std::string::npos);
    const auto labels = labels_since(trace_offset_);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), "fastapi_thread: integrity_check_failed");
    EXPECT_FALSE(slot_holds_child());
    // No launch record exists, so the backend was never started.
    EXPECT_FALSE(std::filesystem::exists(record_dir_ / "launched.jsonl"));  // never started
}

TEST_F(SupervisorTest, VerifiedBackendIsLaunchedWithTheRunsEnvironmentAndShown) {
    const auto exe = app_ / "binaries" / backend::target_qualified_name(kName);
    install_copy(kDemoBackend, exe);
    // The first 64 characters of sha256sum's output are the hex digest of the installed copy. They
    // go into the manifest, and stdout must report the first 16 of them.
    const auto digest = run_program("/usr/bin/sha256sum", {exe.string()});
    ASSERT_EQ(digest.status, 0);
    write_text(app_ / "backend.manifest.json", R"({"sha256":")" + digest.out.substr(0, 64) + R"("})");
    ::testing::internal::CaptureStdout();
    backend::run_startup_supervisor(inputs());
    const std::string out = ::testing::internal::GetCapturedStdout();

    // The real backend comes up after some refused attempts: their number varies.
    const auto all = ops();
    // At least the 3 opening operations, one attempt and the 6 handover operations. Everything
    // between the opening and the handover must be attempt statuses numbered from 1.
    ASSERT_GE(all.size(), 3u + 1u + 6u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), opening());
    const std::size_t attempts = all.size() - 3 - 6;
    // Attempt n sits at index 2 + n, right after the opening operations at indices 0 to 2.
    for (std::size_t n = 1; n <= attempts; ++n) EXPECT_EQ(all[2 + n], attempt(static_cast<int>(n), 40));
    EXPECT_EQ(std::vector<std::string>(all.end() - 6, all.end()), handover());
    EXPECT_NE(out.find("[Integrity] Backend vérifié : " + digest.out.substr(0, 16)), std::string::npos);
    const auto labels = labels_since(trace_offset_);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "fastapi_thread: integrity_check_ok"), labels.end());

    ASSERT_TRUE(slot_holds_child());
    // No test server runs here, so this backend is the one that answered. Its record shows the
    // token and edition from inputs.
    auto record = read_record(record_dir_ / "launched.jsonl");
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0]["env"]["OSTRANE_SECURITY_TOKEN"], "token-for-this-run");
    EXPECT_EQ(record[0]["env"]["OSTRANE_EDITION"], "ostrane");
}

}  // namespace
}  // namespace ostrane::testing
