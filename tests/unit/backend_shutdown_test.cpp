// The window-event handler's diagnostics and its close of the main window.
#include <gtest/gtest.h>

#include <regex>

#include "backend/shutdown.hpp"

namespace ostrane::backend {
namespace {

// Returns whatever one event wrote to stderr.
std::string handle(AppState& state, std::string_view label, WindowEvent event) {
    ::testing::internal::CaptureStderr();
    handle_window_event(state, label, event);
    return ::testing::internal::GetCapturedStderr();
}

unsigned long long time_in(const std::string& line) {
    std::smatch m;
    // Takes the decimal number after " a " just before the final LF. When it is missing, the test
    // fails and 0 is returned.
    const bool found = std::regex_search(line, m, std::regex(" a ([0-9]+)\n$"));
    EXPECT_TRUE(found) << line;
    return found ? std::stoull(m[1]) : 0;
}

TEST(WindowEvents, MainWindowEventsWriteOneDiagnosticWithTheTimeSince1601) {
    AppState state;
    // The readings taken before and after the three events bound the time each diagnostic prints.
    const auto before = filetime_now();
    const std::string focused = handle(state, "main", {WindowEventKind::Focused, true});
    const std::string blurred = handle(state, "main", {WindowEventKind::Focused, false});
    const std::string destroyed = handle(state, "main", {WindowEventKind::Destroyed, false});
    const auto after = filetime_now();

    EXPECT_EQ(focused.rfind("[Diagnostic] Focused=true a ", 0), 0u);
    EXPECT_EQ(blurred.rfind("[Diagnostic] Focused=false a ", 0), 0u);
    EXPECT_EQ(destroyed.rfind("[Diagnostic] Destroyed recu a ", 0), 0u);
    for (const auto& line : {focused, blurred, destroyed}) {
        const auto t = time_in(line);
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    // 100-ns intervals since 1601: the Unix epoch is 11644473600 s later.
    EXPECT_GT(before, 116444736000000000ULL);
    EXPECT_EQ(handle(state, "main", {WindowEventKind::Other, false}), "");
}

TEST(WindowEvents, OtherWindowsAreIgnoredEvenOnClose) {
    AppState state;
    // Only the window labelled "main" is handled; the others print nothing, even for a close
    // request.
    for (auto kind : {WindowEventKind::CloseRequested, WindowEventKind::Destroyed, WindowEventKind::Focused})
        EXPECT_EQ(handle(state, "splashscreen", {kind, true}), "");
}

TEST(WindowEventsDeathTest, CloseOfTheMainWindowStopsAndExitsWithZero) {
    AppState state;
    // A backend slot is present but empty. EXPECT_EXIT runs the handler in a child process, which
    // must print the diagnostic and exit with status 0.
    state.backend_slot = std::make_shared<BackendSlot>();
    EXPECT_EXIT(handle_window_event(state, "main", {WindowEventKind::CloseRequested, false}),
                ::testing::ExitedWithCode(0), "\\[Diagnostic\\] CloseRequested recu a [0-9]+");
}

}  // namespace
}  // namespace ostrane::backend
