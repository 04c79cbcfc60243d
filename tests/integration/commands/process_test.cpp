// The bridge inside a real process: the edition manifest beside the executable,
// relaunch, and a write cut short by a file-size limit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/json.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrane;
using ostrane::testing::read_text;
using ostrane::testing::run_program;
using ostrane::testing::TempDir;
using ostrane::testing::write_text;

namespace {

fs::path probe() { return ostrane::testing::test_binary_dir() / "commands_probe"; }

// The probe's last line: the answer or the error.
std::string last_line(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// A copy of the probe installed as a shell with the given edition manifest.
struct Installation {
    explicit Installation(const std::string& manifest) {
        fs::copy_file(probe(), dir / "ostrane");
        write_text(dir / "edition_manifest.json", manifest);
    }
    std::string run(const std::string& command) {
        auto result = run_program(dir / "ostrane", {command, "{}"});
        EXPECT_EQ(result.status, 0) << result.err;
        return last_line(result.out);
    }
    TempDir dir;
};

}  // namespace

TEST(EditionCommandsWithManifest, MarkTheManifestEditionAndKeepTheSummaryAccent) {
    Installation tavisel(R"({"id":"tavisel","display_name":"Tavisel","family":"vertical"})");
    const std::string list = tavisel.run("list_known_editions");
    ASSERT_EQ(list.rfind("answer: ", 0), 0u) << list;
    const Json rows = Json::parse(list.substr(8));
    ASSERT_EQ(rows.size(), 7u);
    for (const Json& row : rows) EXPECT_EQ(row["is_current"].get<bool>(), row["id"] == "tavisel") << row.dump();
    EXPECT_EQ(tavisel.run("current_edition_info"),
              R"(answer: {"id":"tavisel","display_name":"Tavisel","family":"vertical","accent_color_hex":"#0F3474","is_current":true})");
    EXPECT_EQ(tavisel.run("switch_edition"),
              "error: invalid args `editionId` for command `switch_edition`: command switch_edition missing required "
              "key editionId");

    // An id outside the table loads, and then no row is current.
    Installation unknown(R"({"id":"Dunmore","display_name":"D"})");
    const Json none = Json::parse(unknown.run("list_known_editions").substr(8));
    for (const Json& row : none) EXPECT_FALSE(row["is_current"].get<bool>()) << row.dump();
    EXPECT_EQ(unknown.run("current_edition_info"),
              R"(answer: {"id":"Dunmore","display_name":"D","family":"","accent_color_hex":"#0F3474","is_current":true})");
}

// A write that fails part-way (here the file-size limit stops it) leaves the
// old file whole, and no temporary file behind.
TEST(WriteTextFileInProcess, FailureMidWriteKeepsTheOldContent) {
    TempDir dir;
    const fs::path file = dir / "data.txt";
    write_text(file, "old content");
    const Json args = {{"path", file.string()}, {"content", std::string(64 * 1024, 'n')}};
    const auto result = run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" write_text_file \"$1\"",
                                                probe().string(), args.dump()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(last_line(result.out), "error: Failed to write file: File too large");
    EXPECT_NE(result.out.find("  ❌ Error writing file: File too large\n"), std::string::npos) << result.out;
    EXPECT_EQ(read_text(file), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// relaunch_app stops the backend in the slot, then starts the same program with
// the same arguments and environment, and ends with status 0 without answering.
TEST(RelaunchApp, StopsTheBackendBeforeTheNewShellStarts) {
    TempDir dir;
    ostrane::testing::EnvGuard env;
    env.set("COMMANDS_PROBE_MARK", "inherited");
    const auto result = run_program(probe(), {"relaunch", dir.path().string()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("relaunch_app returned"), std::string::npos);
    EXPECT_EQ(result.out.find("answer: "), std::string::npos);
    const auto relaunch = result.out.find("[Command] relaunch_app\n");
    const auto stopped = result.out.find("[App] Backend arrêté\n");
    ASSERT_NE(relaunch, std::string::npos) << result.out;
    ASSERT_NE(stopped, std::string::npos) << result.out;
    EXPECT_LT(relaunch, stopped);

    // run_program returns once the output pipes close, which the relaunched copy
    // holds too; its record is written before it ends.
    const fs::path record = dir / "second";
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(read_text(record), "backend_alive=0\nargs=" + probe().string() + "|relaunch|" + dir.path().string() +
                                     "|\nmark=inherited\n");
}
