/*
 * Tests the menu dispatcher by calling handle_menu_event with a recording window that keeps every
 * eval script and counts any other window call. The click helper runs one dispatch with stdout
 * captured and a quit callback that only counts. It also checks that eval was the only window
 * method used. Known ids must print one log line and evaluate one script, and unknown ids must do
 * nothing. Quit must log before it calls the callback with the caller's state. A death test runs
 * the default quit path in a child process and expects exit status 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "menu/dispatch.hpp"

using namespace ostrane;
using namespace ostrane::menu;

namespace {

// Window double whose label is always "main". Eval scripts are kept in call order, and each other
// override only bumps other_calls, so a test can tell a script apart from any other window effect.
class RecordingWindow : public Window {
public:
    std::vector<std::string> scripts;
    int other_calls = 0;

    std::string label() const override { return "main"; }
    void emit(std::string_view, const Json&) override { ++other_calls; }
    void eval(std::string_view script) override { scripts.emplace_back(script); }
    void set_title(std::string_view) override { ++other_calls; }
    void show() override { ++other_calls; }
    void focus() override { ++other_calls; }
    void close() override { ++other_calls; }
    void navigate(std::string_view) override { ++other_calls; }
};

// Everything one dispatch produced: the captured stdout text, the scripts passed to eval, and how
// many times the quit callback ran.
struct Outcome {
    std::string out;
    std::vector<std::string> scripts;
    int quits = 0;
};

// Each call gets a fresh window and state, so one case cannot leak into the next. The quit
// callback only counts, so a quit id never ends the test process here.
Outcome click(std::string_view menu_id) {
    RecordingWindow window;
    AppState state;
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    handle_menu_event(window, menu_id, state, [&](AppState&) { ++outcome.quits; });
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.scripts = window.scripts;
    EXPECT_EQ(window.other_calls, 0);
    return outcome;
}

}  // namespace

// Each known id must print its line, including the trailing newline, and hand eval exactly one
// script equal to the expected string, without calling quit.
TEST(MenuDispatch, PrintsTheLogLineThenEvaluatesTheScript) {
    struct Case {
        const char* id;
        const char* line;
        const char* script;
    };
    const Case cases[] = {
        {"save", "Menu: Sauvegarder\n", "if (window.menuHandlers) window.menuHandlers.save()"},
        {"toggle_theme", "Menu: Toggle theme\n", "if (window.menuHandlers) window.menuHandlers.toggleTheme()"},
        {"logout", "Menu: Déconnexion\n", "if (window.userMenuHandlers?.logout) window.userMenuHandlers.logout();"},
        {"tressel", "Menu: Ostrane Tressel\n", "window.location.href = '/advanced_analysis'"},
        {"template_geographic", "Menu: Template - Traçabilité géographique\n",
         "if (window.menuHandlers) window.menuHandlers.templateGeographic()"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = click(c.id);
        // The id is streamed after each failure so a broken case names itself.
        EXPECT_EQ(outcome.out, c.line) << c.id;
        EXPECT_EQ(outcome.scripts, std::vector<std::string>{c.script}) << c.id;
        EXPECT_EQ(outcome.quits, 0) << c.id;
    }
}

TEST(MenuDispatch, UnknownIdsChangeNothing) {
    // Ids are matched exactly: labels, label keys and near misses are not ids.
    for (const char* id : {"", "Save", "save ", "SAVE", "menu_file", "from_csv", "Quitter", "quit\n", "no_such_item"}) {
        const Outcome outcome = click(id);
        EXPECT_EQ(outcome.out, "") << id;
        EXPECT_TRUE(outcome.scripts.empty()) << id;
        EXPECT_EQ(outcome.quits, 0) << id;
    }
}

// Uses its own callback instead of click, so the stdout read inside the callback shows only what
// was printed before quit ran. The callback also records which state it received.
TEST(MenuDispatch, QuitLogsFirstThenEndsTheShellWithoutAScript) {
    RecordingWindow window;
    AppState state;
    std::string printed_before_quit;
    AppState* quit_state = nullptr;
    ::testing::internal::CaptureStdout();
    handle_menu_event(window, "quit", state, [&](AppState& s) {
        // Reading the capture here ends it, so any output printed after the callback would not be
        // counted.
        printed_before_quit = ::testing::internal::GetCapturedStdout();
        quit_state = &s;
    });
    EXPECT_EQ(printed_before_quit, "Menu: Quitter\n");
    // The callback must receive the very AppState passed in, compared by address.
    EXPECT_EQ(quit_state, &state);
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(window.other_calls, 0);
}

// The real Quit, with no backend in the slot so that nothing is swept: the
// process ends with status 0 and no script is run.
TEST(MenuDispatchDeathTest, QuitEndsTheProcessWithStatusZero) {
    // The threadsafe style re-executes the test binary for the child, so the statement runs in a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // handle_menu_event is called without a callback, so its default quit path runs. If it
    // returned, _Exit with 3 or 4 would make the exit-code check fail.
    EXPECT_EXIT(
        {
            RecordingWindow window;
            AppState state;
            handle_menu_event(window, "quit", state);
            std::_Exit(window.scripts.empty() ? 3 : 4);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}
