// The application as a user meets it: start, hand-over, close, start errors.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// True once the boot log holds the supervisor's last startup mark, written after the main window
// appeared.
bool shown(const ShellRun& run) { return run.boot_log().find("fastapi_thread: main_window_shown") != std::string::npos; }

// Keeps, for each boot log line containing " ms] ", the text after that marker minus the line's
// final character; lines without it are skipped. For "[12 ms] enter!" the marker sits at 3, so the
// label starts at 8 with length 14-9=5, giving "enter".
std::vector<std::string> boot_labels(const std::string& log) {
    std::vector<std::string> labels;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(" ms] ");
        if (at != std::string::npos) labels.push_back(line.substr(at + 5, line.size() - at - 6));
    }
    return labels;
}

}  // namespace

TEST(ShellE2E, StartsHandsOverAndStopsTheBackendOnClose) {
    XServer x;
    Installation install;
    ShellRun run(install, x);

    // The supervisor's first mark means the splash is up, so the screenshot catches it before the
    // main window replaces it.
    ASSERT_TRUE(wait_until([&] { return run.boot_log().find("fastapi_thread: enter") != std::string::npos; }, 30s))
        << run.err();
    screenshot(x, "e2e-splash");
    ASSERT_TRUE(wait_until([&] { return shown(run); }, 60s)) << run.out() << run.err();
    // The web interface itself was requested by the main window.
    ASSERT_TRUE(wait_until([&] { auto r = run.records(); return find_request(r, "GET", "/") != nullptr; }, 20s));
    // The wait's result is ignored; the EXPECT below reports the mismatch. A single visible
    // top-level window named "Ostrane" means the splash has gone.
    wait_until([&] { return visible_windows(x) == std::vector<std::string>{"Ostrane"}; }, 10s);
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane"});
    std::this_thread::sleep_for(1s);
    screenshot(x, "e2e-main");

    // The boot log: the startup marks, then the supervisor's, in order.
    const auto labels = boot_labels(run.boot_log());
    // The first three labels are fixed; after them other labels may interleave with the
    // supervisor's.
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], "boot_trace_init");
    EXPECT_EQ(labels[1], "before_load_config");
    EXPECT_EQ(labels[2], "after_load_config");
    const std::vector<std::string> supervisor = {
        "fastapi_thread: enter", "fastapi_thread: before_integrity_resolution", "fastapi_thread: integrity_check_start",
        "fastapi_thread: integrity_check_ok", "fastapi_thread: before_spawn", "fastapi_thread: spawn_returned",
        "fastapi_thread: wait_for_server_start", "fastapi_thread: server_ready", "fastapi_thread: main_window_shown"};
    // Each search starts where the previous match was found, so the supervisor's labels must
    // appear in this order but need not be adjacent.
    auto it = labels.begin();
    for (const auto& expected : supervisor) {
        it = std::find(it, labels.end(), expected);
        ASSERT_NE(it, labels.end()) << expected;
    }
    // Nothing may be logged after the main window is shown.
    EXPECT_EQ(labels.back(), "fastapi_thread: main_window_shown");

    // The token reached the backend and nothing else.
    const auto records = run.records();
    ASSERT_FALSE(records.empty());
    // The first record's environment is what the backend received at start; a missing token reads
    // as empty and fails the size check.
    const std::string token = records.front()["env"].value("OSTRANE_SECURITY_TOKEN", "");
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(records.front()["env"]["OSTRANE_EDITION"], "ostrane");
    EXPECT_EQ(records.front()["env"]["OSTRANE_NETWORK_MODE"], "standard");
    const std::string out = run.out();
    EXPECT_NE(out.find("[Startup] Language: fr\n"), std::string::npos);
    EXPECT_NE(out.find("[Splash] Chargement : splash_ostrane.html\n"), std::string::npos);
    EXPECT_NE(out.find("[Security] Token de securite genere\n"), std::string::npos);
    // The token must appear in none of the shell's outputs: stdout, stderr or the boot log.
    for (const std::string& text : {out, run.err(), run.boot_log()}) EXPECT_EQ(text.find(token), std::string::npos);

    // A close request of the main window stops the backend and ends the shell.
    ASSERT_TRUE(request_close(x, "Ostrane"));
    // An empty optional means the shell was still running after 20 seconds.
    const auto status = run.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << run.out();
    EXPECT_EQ(*status, 0);
    const auto after = run.records();
    const Json* shutdown = find_request(after, "POST", "/api/shutdown");
    ASSERT_NE(shutdown, nullptr);
    // The shutdown request's body names the close of the main window as its source.
    EXPECT_EQ((*shutdown)["source"], "vireo-close");
    EXPECT_NE(run.out().find("[App] Fermeture demandée - arrêt du backend...\n[App] Backend arrêté\n"),
              std::string::npos)
        << run.out();
    EXPECT_NE(run.err().find("[Diagnostic] CloseRequested recu a "), std::string::npos);
    // The backend's processes must be gone within two seconds of the shell's exit.
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 2s));
}

// A manifest digest of 64 zeros cannot match the backend, so the check fails before any spawn and
// only the splash stays up.
TEST(ShellE2E, IntegrityFailureLeavesOnlyTheSplashWithTheError) {
    XServer x;
    Installation install;
    install.write_manifest(std::string(64, '0'));
    ShellRun run(install, x);

    ASSERT_TRUE(wait_until([&] { return run.boot_log().find("integrity_check_failed") != std::string::npos; }, 60s))
        << run.err();
    std::this_thread::sleep_for(1s);
    screenshot(x, "e2e-integrity-error");
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane"});
    EXPECT_NE(run.err().find("[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                             std::string(64, '0')),
              std::string::npos);
    EXPECT_TRUE(processes_running(install.backend()).empty());
    // The shell must still be running: a failed check does not end it by itself.
    EXPECT_FALSE(run.wait_exit(100ms).has_value());

    // Closing the splash, the only window, ends the shell.
    ASSERT_TRUE(request_close(x, "Ostrane"));
    const auto status = run.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}
