// Child processes and the sweep, with real processes: the backend dies with a
// shell killed by SIGKILL yet survives the thread that started it; the sweeps
// kill what they name and spare the rest.
#include <gtest/gtest.h>

#include <unistd.h>

#include "backend_test_support.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

using namespace std::chrono_literals;

// Waits for the helper's pid file, then reads one number. The helper writes a .tmp file and
// renames it, so once the name exists the file holds the whole id. If the file never appears, pid
// stays 0.
std::uint32_t read_pid(const std::filesystem::path& file) {
    std::uint32_t pid = 0;
    wait_until([&] { return std::filesystem::exists(file); });
    std::ifstream(file) >> pid;
    return pid;
}

// Starts program in the helper's sleep role, with its own folder as the working directory. On
// failure it records a non-fatal failure and returns a default ChildProcess, which the tests then
// check through valid().
platform::ChildProcess spawn_sleeper(const std::filesystem::path& program) {
    auto child = platform::spawn({program, {{"OSTRANE_TEST_ROLE", "sleep"}}, program.parent_path()});
    EXPECT_TRUE(child.ok()) << child.error();
    return child.ok() ? std::move(child).value() : platform::ChildProcess{};
}

// The helper in its parent role: it starts the program from a thread that ends.
// Returns the helper and the id of the program it started.
std::pair<std::unique_ptr<OwnedChild>, std::uint32_t> spawn_parent_of(const std::filesystem::path& program,
                                                                      const TempDir& dir) {
    // The parent role needs both the child path and the pid file. Without either the helper exits
    // with status 2, and read_pid waits for a file that never appears.
    auto parent = platform::spawn({kProcessHelper,
                                   {{"OSTRANE_TEST_ROLE", "parent"},
                                    {"OSTRANE_TEST_CHILD", program.string()},
                                    {"OSTRANE_TEST_PID_FILE", (dir / "pid").string()}},
                                   dir.path()});
    EXPECT_TRUE(parent.ok()) << parent.error();
    if (!parent.ok()) return {nullptr, 0};
    auto owned = std::make_unique<OwnedChild>(std::move(parent).value());
    // read_pid blocks until the helper's thread has spawned the program and the pid file has been
    // renamed into place.
    return {std::move(owned), read_pid(dir / "pid")};
}

// The helper stands in for the shell. Terminating it must take the backend down within one second,
// even though the thread that spawned the backend ended first.
TEST(ProcessLifetime, BackendOutlivesTheSpawningThreadButNotAShellKilledBySigkill) {
    TempDir dir;
    auto [shell, backend_pid] = spawn_parent_of(kDemoBackend, dir);
    ASSERT_TRUE(shell);
    OwnedChild& owned = *shell;
    ASSERT_NE(backend_pid, 0u);
    // The reaper is given the backend's id because the backend is the helper's child, not the
    // test's.
    ProcessReaper reaper(backend_pid);

    // The thread that started it has ended; the backend goes on and serves.
    ASSERT_TRUE(wait_until(backend_listening));
    EXPECT_TRUE(process_alive(backend_pid));

    // The shell is terminated and waited for before the backend's death is polled.
    ASSERT_TRUE(owned.get().terminate().ok());
    ASSERT_TRUE(owned.get().wait().ok());
    EXPECT_TRUE(wait_until([&] { return !process_alive(backend_pid); }, 1000ms));
}

TEST(Sweep, ByImageNameKillsTheSameNamedProcessAndSparesAnother) {
    TempDir dir;
    // Longer than the 15 characters the kernel keeps of a command name.
    const std::string name = "ostrane-sweep-probe-" + std::to_string(::getpid());
    install_copy(kProcessHelper, dir / name);
    // The second name begins with the first, so a sweep matching by prefix or by the kernel's
    // truncated command name would kill it too.
    install_copy(kProcessHelper, dir / (name + "-other"));
    OwnedChild target(spawn_sleeper(dir / name));
    OwnedChild other(spawn_sleeper(dir / (name + "-other")));
    ASSERT_TRUE(target.get().valid() && other.get().valid());

    platform::kill_by_image_name(name);
    EXPECT_TRUE(wait_until([&] { return !process_alive(target.get().id()); }, 2000ms));
    EXPECT_TRUE(process_alive(other.get().id()));
}

TEST(Sweep, ProcessTreeTakesTheDescendants) {
    TempDir dir;
    // Here the helper starts another copy of itself in the sleep role, which gives the test a
    // grandchild to follow.
    auto [parent, grandchild] = spawn_parent_of(kProcessHelper, dir);
    ASSERT_TRUE(parent);
    OwnedChild& owned = *parent;
    ASSERT_NE(grandchild, 0u);
    ProcessReaper reaper(grandchild);
    // The bystander is a direct child of the test and lies outside the tree being killed.
    OwnedChild bystander(spawn_sleeper(kProcessHelper));

    platform::kill_process_tree(owned.get().id());
    ASSERT_TRUE(owned.get().wait().ok());
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 2000ms));
    EXPECT_TRUE(process_alive(bystander.get().id()));
}

// Three sleepers: a python script whose path contains uvicorn-main:app, a python script without
// it, and a non-python copy named uvicorn-main:app. Only the first is expected to die.
TEST(Sweep, PythonUvicornOnlyWhenBothTheInterpreterAndTheCommandLineMatch) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    TempDir dir;
    const std::string script = "#!/usr/bin/python3\nimport time\ntime.sleep(30)\n";
    write_text(dir / "uvicorn-main:app.py", script);
    write_text(dir / "other-main:app.py", script);
    for (const auto* f : {"uvicorn-main:app.py", "other-main:app.py"})
        std::filesystem::permissions(dir / f, std::filesystem::perms::owner_all);
    install_copy(kProcessHelper, dir / "uvicorn-main:app");  // not python
    OwnedChild server(spawn_sleeper(dir / "uvicorn-main:app.py"));
    OwnedChild other_script(spawn_sleeper(dir / "other-main:app.py"));
    OwnedChild not_python(spawn_sleeper(dir / "uvicorn-main:app"));
    // Polls the server's /proc cmdline until the script path shows, so that the sweep runs against
    // the interpreter's command line.
    ASSERT_TRUE(wait_until([&] {
        std::ifstream cmd("/proc/" + std::to_string(server.get().id()) + "/cmdline");
        std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        return text.find("uvicorn-main:app.py") != std::string::npos;
    }));

    platform::kill_python_uvicorn();
    EXPECT_TRUE(wait_until([&] { return !process_alive(server.get().id()); }, 2000ms));
    EXPECT_TRUE(process_alive(other_script.get().id()));
    EXPECT_TRUE(process_alive(not_python.get().id()));
}

}  // namespace
}  // namespace ostrane::testing
