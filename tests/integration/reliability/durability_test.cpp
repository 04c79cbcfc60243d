// A writer killed with SIGKILL at random moments while it saves the settings or
// writes a file through write_text_file: after every kill each file parses and
// holds a whole version, the one it held before or a later one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "durability_content.hpp"
#include "edition/edition.hpp"
#include "platform/registry.hpp"
#include "settings/config_store.hpp"
#include "support/test_support.hpp"

namespace ostrane {
namespace {

using namespace std::chrono_literals;

struct Round {
    bool killed = false;
    bool finished = false;  // exited 0: every version written
};

// Starts the writer; once it has written a version past `last` (seen through
// `peek`), lets it run for `delay` more and kills it, unless it ends first.
Round run_writer(const std::vector<std::string>& args, const std::function<int()>& peek, int last,
                 std::chrono::microseconds delay) {
    std::vector<char*> argv;
    std::string program = DURABILITY_WRITER;
    argv.push_back(program.data());
    std::vector<std::string> owned = args;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    Round round;
    int status = 0;
    const auto ended = [&] {
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        round.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(round.finished) << "writer failed, status " << status;
        return true;
    };
    // The start-up of the writer is no moment worth testing: wait for its
    // first new version, then cut it short somewhere in the writes that follow.
    const auto patience = std::chrono::steady_clock::now() + 20s;
    while (peek() <= last && std::chrono::steady_clock::now() < patience) {
        if (ended()) return round;
        std::this_thread::sleep_for(100us);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ended()) return round;
        std::this_thread::sleep_for(100us);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    round.killed = WIFSIGNALED(status);
    round.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return round;
}

// Kills and restarts the writer until it has written every version. `version`
// reads the version the files hold now (nothing before the first write) and
// checks that they are whole; `peek` only reads the version (-1 if none);
// `command` gives the writer's arguments.
void kill_until_done(const std::function<std::optional<int>()>& version, const std::function<int()>& peek,
                     const std::function<std::vector<std::string>(int first)>& command) {
    std::mt19937 random(std::random_device{}());
    // Each version costs one to a few milliseconds of fsync: a round writes some
    // dozens of versions at most before it is cut short, on a fast disk too, so
    // that the 500 versions take many rounds.
    std::uniform_int_distribution<int> delay_us(0, 100000);
    int kills = 0;
    int last = 0;
    const auto give_up = std::chrono::steady_clock::now() + 100s;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "writer never reached the last version";
        const Round round = run_writer(command(last + 1), peek, last, std::chrono::microseconds(delay_us(random)));
        if (round.killed) ++kills;
        const std::optional<int> now = version();
        if (::testing::Test::HasFailure()) return;
        if (now) {
            ASSERT_GE(*now, last) << "a kill took the file back to an older version";
            last = *now;
        }
        if (round.finished) break;
    }
    EXPECT_EQ(last, durability::kVersions);
    EXPECT_GE(kills, 5) << "too few rounds were cut short to say anything";
    std::printf("durability: %d kills, %d versions\n", kills, last);
}

int version_from(const std::string& text, char tag) {
    if (text.size() < 2 || text[0] != tag) return -1;
    try {
        return std::stoi(text.substr(1));
    } catch (const std::exception&) {
        return -1;
    }
}

TEST(Durability, SettingsSavesSurviveKills) {
    testing::IsolatedUser user;
    const auto path = config_path();
    const std::string key = current_edition().hkcu_key;
    int mirrored_before = 0;
    kill_until_done(
        [&]() -> std::optional<int> {
            if (!std::filesystem::exists(path)) return std::nullopt;
            const std::string text = testing::read_text(path);
            auto config = parse_config(text);
            EXPECT_TRUE(config) << "config.json does not parse after a kill:\n" << text;
            if (!config) return std::nullopt;
            const int v = version_from(config->language, 'l');
            EXPECT_GE(v, 1) << config->language;
            EXPECT_EQ(config->network_mode, durability::network_mode(v)) << "torn settings at version " << v;
            // The registry mirror is written after the file, so a kill in
            // between leaves it behind; it never runs ahead, never goes back.
            auto registry = platform::RegistryKey::open(key);
            const auto mirrored = registry ? registry->get_string("Language") : std::nullopt;
            const int m = mirrored ? version_from(*mirrored, 'l') : (v == 1 ? 0 : -1);
            EXPECT_TRUE(m >= mirrored_before && m <= v)
                << "registry at " << (mirrored ? *mirrored : "nothing") << ", before at " << mirrored_before
                << ", file at " << v;
            mirrored_before = m;
            return v;
        },
        [&] {
            auto config = parse_config(testing::read_text(path));
            return config ? version_from(config->language, 'l') : -1;
        },
        [](int first) { return std::vector<std::string>{"settings", std::to_string(first)}; });
}

TEST(Durability, WriteTextFileSurvivesKills) {
    testing::IsolatedUser user;
    const auto path = user.root() / "document.txt";
    kill_until_done(
        [&]() -> std::optional<int> {
            if (!std::filesystem::exists(path)) return std::nullopt;
            const std::string text = testing::read_text(path);
            const int v = version_from(text.substr(0, text.find('\n')), 'v');
            EXPECT_GE(v, 1) << "no version line after a kill";
            EXPECT_TRUE(text == durability::file_content(v)) << "torn file at version " << v;
            return v;
        },
        [&] {
            const std::string text = testing::read_text(path);
            return version_from(text.substr(0, text.find('\n')), 'v');
        },
        [&](int first) { return std::vector<std::string>{"file", path.string(), std::to_string(first)}; });
}

}  // namespace
}  // namespace ostrane
