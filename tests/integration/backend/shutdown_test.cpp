// The shutdown sequence against a real backend: the polite request, the
// termination, the empty slot; and against a backend that is already gone.
#include <gtest/gtest.h>

#include "backend/launch.hpp"
#include "backend/names.hpp"
#include "backend/shutdown.hpp"
#include "backend_test_support.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

// Installs the demo backend in APP/backend under its target-qualified name, points the demo's
// record at record_dir_, and gives state_ an empty backend slot for launch to fill.
class ShutdownTest : public ::testing::Test {
protected:
    ShutdownTest() {
        install_copy(kDemoBackend, app_ / "backend" / backend::target_qualified_name("ostrane_backend"));
        env_.set("OSTRANE_DEMO_RECORD", (record_dir_ / "record.jsonl").string());
        state_.backend_slot = std::make_shared<BackendSlot>();
    }

    // Launches through start_fastapi_server, registers the pid with the reaper, and moves the
    // child into the slot, where run_shutdown_sequence finds it. Returns 0 on failure, and each
    // test asserts against that.
    std::uint32_t launch() {
        ::testing::internal::CaptureStdout();
        auto child = backend::start_fastapi_server({app_.path(), "ostrane_backend", "ostrane", "tok", "standard"});
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(child.ok()) << child.error();
        if (!child.ok()) return 0;
        const auto pid = child->id();
        reaper_.add(pid);
        state_.backend_slot->child = std::move(child).value();
        return pid;
    }

    // The sequence's own lines, in order, among whatever the backend printed.
    static bool lines_in_order(const std::string& out, const std::vector<std::string>& lines) {
        // Each search resumes after the previous match, so the lines must appear in this order.
        // Each must be followed by a newline but may be preceded by other text; for example,
        // {"a","b"} matches "x a\nb\n".
        std::size_t at = 0;
        for (const auto& line : lines) {
            at = out.find(line + "\n", at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }

    TempDir app_;
    TempDir record_dir_;
    EnvGuard env_;
    AppState state_;
    ProcessReaper reaper_;
};

// Afterwards the slot is empty and the process is gone. The record must also hold a POST to
// /api/shutdown with source vireo-close, the polite request sent before termination.
TEST_F(ShutdownTest, RunningBackendIsAskedToStopThenTerminated) {
    const auto pid = launch();
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(wait_until(backend_listening));

    ::testing::internal::CaptureStdout();
    backend::run_shutdown_sequence(state_);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(lines_in_order(out, {"[App] Fermeture demandée - arrêt du backend...", "[App] Backend arrêté"})) << out;
    EXPECT_FALSE(state_.backend_slot->child.has_value());
    EXPECT_FALSE(process_alive(pid));
    bool asked = false;
    for (const auto& line : read_record(record_dir_ / "record.jsonl"))
        asked = asked || (line.value("method", "") == "POST" && line.value("path", "") == "/api/shutdown" &&
                          line["source"] == "vireo-close");
    EXPECT_TRUE(asked);
}

TEST_F(ShutdownTest, BackendThatIgnoresTheRequestIsStillTerminated) {
    // Set before launch so that the child inherits it. Termination must still end the backend and
    // stop it listening.
    env_.set("OSTRANE_DEMO_IGNORE_SHUTDOWN", "1");
    const auto pid = launch();
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(wait_until(backend_listening));
    ::testing::internal::CaptureStdout();
    backend::run_shutdown_sequence(state_);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(process_alive(pid));
    EXPECT_FALSE(backend_listening());
}

TEST_F(ShutdownTest, BackendAlreadyGoneRunsTheWholeSequence) {
    // The child exits at once, so the sequence meets a slot whose child has already ended. It must
    // still print exactly both lines and empty the slot.
    env_.set("OSTRANE_DEMO_EXIT_AT_START", "0");
    const auto pid = launch();
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }));

    ::testing::internal::CaptureStdout();
    backend::run_shutdown_sequence(state_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[App] Fermeture demandée - arrêt du backend...\n[App] Backend arrêté\n");
    EXPECT_FALSE(state_.backend_slot->child.has_value());
}

// With no child, only the announcement is printed. The loop covers both an empty registered slot
// and a state whose backend_slot was never set.
TEST_F(ShutdownTest, EmptyOrMissingSlotOnlyAnnouncesTheShutdown) {
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        AppState state;
        if (registered) state.backend_slot = std::make_shared<BackendSlot>();
        ::testing::internal::CaptureStdout();
        backend::run_shutdown_sequence(state);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[App] Fermeture demandée - arrêt du backend...\n");
    }
}

}  // namespace
}  // namespace ostrane::testing
