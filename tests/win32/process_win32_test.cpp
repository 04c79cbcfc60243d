// The win32 child launch, the job that ties the backend to the shell, the
// sweep's system tools and the relaunch, with real processes (under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/win32/sweep_tools.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using namespace std::chrono_literals;
using ostrane::testing::EnvGuard;
using ostrane::testing::read_text;
using ostrane::testing::TempDir;

namespace {

// The helper binary sits beside the test binary; its behaviour is chosen through
// OSTRANE_HELPER_MODE.
std::filesystem::path helper() { return ostrane::testing::test_binary_dir() / L"win32_helper.exe"; }

// Polls the predicate every 20 ms and gives up once the limit has passed, returning whether the
// predicate became true.
template <typename Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether the process has ended within the limit. A process that cannot be
// opened any more has ended.
bool ends_within(DWORD pid, DWORD limit_ms = 10000) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return true;
    const bool ended = ::WaitForSingleObject(h, limit_ms) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

// Kills whatever the test started, by its process id, if it still runs.
struct Reaper {
    // Process ids the test started; a process that has already ended fails to open and is skipped.
    std::vector<DWORD> pids;
    // Runs at scope end even when an ASSERT returns early, so a failed test leaves no sleeping
    // helper behind; each process is killed with code 9 and waited on for up to five seconds.
    ~Reaper() {
        for (DWORD pid : pids) {
            if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                ::TerminateProcess(h, 9);
                ::WaitForSingleObject(h, 5000);
                ::CloseHandle(h);
            }
        }
    }
};

// Starts the helper as a plain child, outside the platform layer and its job.
PROCESS_INFORMATION start_plain(const std::filesystem::path& program, const std::wstring& environment_additions) {
    // The additions are set in this process's own environment because the child, created with no
    // environment block of its own, inherits it.
    EnvGuard env;
    std::wstring_view rest = environment_additions;
    // environment_additions holds NAME=value lines separated by '\n'; each line is split at its
    // first '='.
    while (!rest.empty()) {
        const auto line = rest.substr(0, rest.find(L'\n'));
        // The min keeps the last line, which has no '\n' after it, from removing past the end of
        // the view.
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        const auto eq = line.find(L'=');
        ::SetEnvironmentVariableW(std::wstring(line.substr(0, eq)).c_str(), std::wstring(line.substr(eq + 1)).c_str());
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command_line = L"\"" + program.native() + L"\"";
    // No handles are inherited and no window is created; the caller owns the returned process and
    // thread handles and must close them.
    EXPECT_TRUE(::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &si, &pi));
    for (const char* name : {"OSTRANE_HELPER_MODE", "OSTRANE_HELPER_OUT"}) env.unset(name);
    return pi;
}

}  // namespace

// The additions reach the child on top of the inherited environment, and the child runs in the
// given working directory, even with non-ASCII text in both.
TEST(Win32Spawn, EnvironmentAdditionsAndWorkingDirectory) {
    TempDir dir;
    const auto work = dir / L"répertoire de travail";
    std::filesystem::create_directory(work);
    const auto out = dir / L"dump.txt";
    EnvGuard env;
    env.set("OSTRANE_INHERITED", "from the shell");
    // Environment names compare without case, so the addition OSTRANE_EDITION replaces this
    // variable for the child, and the helper reads tavisel under either spelling.
    env.set("ostrane_edition", "replaced for the child");  // names compare without case

    auto child = platform::spawn({helper(),
                                  {{"OSTRANE_HELPER_MODE", "dump"},
                                   {"OSTRANE_HELPER_OUT", platform::path_to_utf8(out)},
                                   {"OSTRANE_HELPER_NAMES", "OSTRANE_SECURITY_TOKEN;OSTRANE_NETWORK_MODE;OSTRANE_EDITION;"
                                                            "OSTRANE_INHERITED;ostrane_edition"},
                                   {"OSTRANE_SECURITY_TOKEN", "t0k-én_✓"},
                                   {"OSTRANE_NETWORK_MODE", "réseau local"},
                                   {"OSTRANE_EDITION", "tavisel"}},
                                  work});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(read_text(out), platform::path_to_utf8(work) +
                                  "\nOSTRANE_SECURITY_TOKEN=t0k-én_✓\nOSTRANE_NETWORK_MODE=réseau local\n"
                                  "OSTRANE_EDITION=tavisel\nOSTRANE_INHERITED=from the shell\nostrane_edition=tavisel\n");
    // The shell's own environment is untouched.
    EXPECT_EQ(platform::env("OSTRANE_EDITION"), "replaced for the child");
}

// A missing program, a directory named like a program and a working directory that does not exist
// each fail to spawn, each with an error instead of a child.
TEST(Win32Spawn, ProgramsThatCannotStartAreErrors) {
    TempDir dir;
    std::filesystem::create_directory(dir / L"backend.exe");
    for (const auto& program : {dir / L"missing.exe", dir / L"backend.exe"}) {
        auto child = platform::spawn({program, {}, dir.path()});
        ASSERT_FALSE(child);
        EXPECT_FALSE(child.error().empty());
    }
    auto bad_directory = platform::spawn({helper(), {{"OSTRANE_HELPER_MODE", "sleep"}}, dir / L"no such folder"});
    EXPECT_FALSE(bad_directory);
}

// terminate ends the child with exit code 1; calling terminate and wait again after the child has
// ended still reports success.
TEST(Win32Spawn, TerminateEndsWithExitCodeOneAndRepeatsHarmlessly) {
    auto child = platform::spawn({helper(), {{"OSTRANE_HELPER_MODE", "sleep"}}, {}});
    ASSERT_TRUE(child) << child.error();
    Reaper reaper{{child->id()}};
    // The handle is opened before the kill so that the exit code can still be read once the
    // process is gone.
    HANDLE watch = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->id());
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(child->terminate());
    ASSERT_TRUE(child->wait());
    DWORD code = 0;
    ::GetExitCodeProcess(watch, &code);
    ::CloseHandle(watch);
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(child->terminate());
    EXPECT_TRUE(child->wait());
}

// The parent is started outside the platform layer and then spawns its own child through it;
// killing the parent outright, with no cleanup of its own, must end that child too.
TEST(Win32Spawn, ChildEndsWhenTheShellDies) {
    TempDir dir;
    const auto out = dir / L"child.pid";
    Reaper reaper;
    auto parent = start_plain(helper(), L"OSTRANE_HELPER_MODE=parent\nOSTRANE_HELPER_OUT=" + out.native());
    reaper.pids.push_back(parent.dwProcessId);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out); })) << "the parent did not start its child";
    const auto child_pid = static_cast<DWORD>(std::stoul(read_text(out)));
    reaper.pids.push_back(child_pid);
    // The test first shows that the child stays alive for 300 ms, so that its later end can be
    // tied to the parent's death.
    EXPECT_FALSE(ends_within(child_pid, 300)) << "the child ended on its own";

    // The shell killed outright: no code of its own runs, the system closes the job.
    ::TerminateProcess(parent.hProcess, 9);
    ::WaitForSingleObject(parent.hProcess, 5000);
    ::CloseHandle(parent.hThread);
    ::CloseHandle(parent.hProcess);
    EXPECT_TRUE(ends_within(child_pid));
}

// The observer is handed each tool run that the sweep functions make, so the exact tools,
// arguments and command lines can be checked; it is cleared before the checks.
TEST(Win32Sweep, CommandLinesOfTheSweep) {
    std::vector<platform::win32::ToolRun> runs;
    platform::win32::set_tool_observer([&](const platform::win32::ToolRun& run) { runs.push_back(run); });
    // A process id that no process has, and names that no process carries.
    platform::kill_process_tree(4000000);
    platform::kill_by_image_name("ostrane_backend-x86_64-pc-windows-msvc.exe");
    platform::kill_by_image_name("ostrane_backend.exe");
    platform::kill_python_uvicorn();
    platform::win32::set_tool_observer(nullptr);

    using Args = std::vector<std::wstring>;
    const std::pair<std::wstring, Args> expected[] = {
        {L"taskkill", {L"/F", L"/T", L"/PID", L"4000000"}},
        {L"taskkill", {L"/F", L"/IM", L"ostrane_backend-x86_64-pc-windows-msvc.exe"}},
        {L"taskkill", {L"/F", L"/IM", L"ostrane_backend.exe"}},
        {L"wmic", {L"process", L"where", L"commandline like '%uvicorn%main:app%' and name='python.exe'", L"delete"}},
        {L"wmic", {L"process", L"where", L"commandline like '%uvicorn%main:app%' and name='pythonw.exe'", L"delete"}},
    };
    // Five runs: one taskkill for each of the first three calls, and two wmic runs from
    // kill_python_uvicorn, one for python.exe and one for pythonw.exe.
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].tool, expected[i].first);
        EXPECT_EQ(runs[i].args, expected[i].second);
        EXPECT_TRUE(runs[i].started) << "run " << i;
        // Each argument reaches the tool whole, as the system splits command lines.
        int argc = 0;
        // Splitting the recorded command line back with the system's own rules must give the
        // tool's absolute path and exactly the expected arguments, so the spaces and quotes in the
        // filter survive.
        wchar_t** argv = ::CommandLineToArgvW(runs[i].command_line.c_str(), &argc);
        ASSERT_EQ(static_cast<std::size_t>(argc), expected[i].second.size() + 1) << "run " << i;
        EXPECT_TRUE(std::filesystem::path(argv[0]).is_absolute());
        for (int a = 1; a < argc; ++a) EXPECT_EQ(argv[a], expected[i].second[static_cast<std::size_t>(a - 1)]);
        ::LocalFree(argv);
    }
    // The filter is one double-quoted argument on the command line.
    EXPECT_NE(runs[3].command_line.find(L" \"commandline like '%uvicorn%main:app%' and name='python.exe'\" delete"),
              std::wstring::npos);
    // Nothing matched: the tools report failure, and the sweep goes on regardless.
    EXPECT_NE(runs[0].exit_code, 0u);
}

// A copy of the helper carries the backend's image name; killing by that name must end the copy
// but leave the same program running under its own name.
TEST(Win32Sweep, KillsByImageName) {
    TempDir dir;
    const auto copy = dir / L"ostrane_backend.exe";
    std::filesystem::copy_file(helper(), copy);
    auto by_name = platform::spawn({copy, {{"OSTRANE_HELPER_MODE", "sleep"}}, {}});
    ASSERT_TRUE(by_name) << by_name.error();
    auto other = platform::spawn({helper(), {{"OSTRANE_HELPER_MODE", "sleep"}}, {}});
    ASSERT_TRUE(other) << other.error();
    Reaper reaper{{by_name->id(), other->id()}};

    platform::kill_by_image_name("ostrane_backend.exe");
    EXPECT_TRUE(ends_within(by_name->id()));
    EXPECT_FALSE(ends_within(other->id(), 100)) << "a process of another name was killed";
}

// The parent writes the grandchild's id, so both processes are known before kill_process_tree is
// given only the parent's id.
TEST(Win32Sweep, KillsAWholeTree) {
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine's taskkill rejects /T; the command line is checked by CommandLinesOfTheSweep";
    TempDir dir;
    const auto out = dir / L"child.pid";
    Reaper reaper;
    auto parent = start_plain(helper(), L"OSTRANE_HELPER_MODE=parent\nOSTRANE_HELPER_OUT=" + out.native());
    reaper.pids.push_back(parent.dwProcessId);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out); }));
    const auto grandchild = static_cast<DWORD>(std::stoul(read_text(out)));
    reaper.pids.push_back(grandchild);

    platform::kill_process_tree(parent.dwProcessId);
    EXPECT_TRUE(ends_within(parent.dwProcessId));
    EXPECT_TRUE(ends_within(grandchild));
    ::CloseHandle(parent.hThread);
    ::CloseHandle(parent.hProcess);
}

// The first run writes "first" and starts a copy of itself; the copy appends each argument on its
// own line, so spaces, a quote, a trailing backslash and non-ASCII text must all survive the
// copy's command line.
TEST(Win32Relaunch, CopyGetsTheSameArguments) {
    TempDir dir;
    const auto out = dir / L"relaunch.txt";
    EnvGuard env;
    env.set("OSTRANE_HELPER_MODE", "relaunch");
    env.set("OSTRANE_HELPER_OUT", platform::path_to_utf8(out));
    const auto result = ostrane::testing::run_program(
        helper(), {"plain", "with space", "quote\"d", "trailing\\", "ünï"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_text(out), "first\n");
    const auto copy = std::filesystem::path(out.native() + L".copy");
    // The first run has already exited, so the test polls until the copy's output appears.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(copy); })) << "no copy started";
    EXPECT_EQ(read_text(copy), "first\nplain\nwith space\nquote\"d\ntrailing\\\nünï\n");
}
