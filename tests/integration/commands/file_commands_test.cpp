// read_text_file and write_text_file through the bridge, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/bridge.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrane;
using ostrane::testing::read_text;
using ostrane::testing::TempDir;
using ostrane::testing::write_text;

namespace {

// Outcome pairs a command's answer with everything printed to standard output while it ran, so
// each test can check both the returned value and the log lines the bridge writes.
struct Outcome {
    CommandAnswer answer;
    std::string out;
};

// Every call gets a fresh default AppState, so nothing carries over between commands; capture
// starts before handle_command and is collected after it, which is how the "[Command] ..." lines
// end up in out.
Outcome run(const std::string& name, Json args) {
    AppState state;
    ::testing::internal::CaptureStdout();
    auto answer = handle_command(CommandRequest{name, std::move(args), "main"}, state);
    return Outcome{std::move(answer), ::testing::internal::GetCapturedStdout()};
}

// read and write only build the argument object: read_text_file takes a path, write_text_file a
// path and the content.
Outcome read(const fs::path& path) { return run("read_text_file", {{"path", path.string()}}); }
Outcome write(const fs::path& path, const std::string& content) {
    return run("write_text_file", {{"path", path.string()}, {"content", content}});
}

// The names are sorted because directory_iterator gives no order, letting tests compare whole
// folder listings, for example to show that no temporary file remains beside the target.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ReadTextFile, AnswersTheBytesUnchanged) {
    TempDir dir;
    write_text(dir / "empty.txt", "");
    const Outcome empty = read(dir / "empty.txt");
    ASSERT_TRUE(empty.answer) << empty.answer.error();
    EXPECT_EQ(*empty.answer, Json(""));
    // The expected log is exact: a header naming the path, then an indented success line with the
    // byte count, here 0 for an empty file.
    EXPECT_EQ(empty.out, "[Command] read_text_file: " + (dir / "empty.txt").string() + "\n  ✅ File read: 0 bytes\n");

    // A byte-order mark and CR LF stay; the count is in bytes, not letters.
    const std::string text = "\xEF\xBB\xBF" "d\xC3\xA9" "but\r\nfin";
    write_text(dir / "bom.txt", text);
    const Outcome bom = read(dir / "bom.txt");
    ASSERT_TRUE(bom.answer) << bom.answer.error();
    EXPECT_EQ(bom.answer->get<std::string>(), text);
    // The 14 counts bytes: three for the mark, one for "d", two for the accented letter, three for
    // "but", two for CR LF and three for "fin", so 3+1+2+3+2+3.
    EXPECT_NE(bom.out.find("  ✅ File read: 14 bytes\n"), std::string::npos) << bom.out;
}

TEST(ReadTextFile, FailuresAnswerTheIoDescription) {
    TempDir dir;
    // The lone byte 0xE9 is not valid UTF-8 by itself, so this read must fail instead of passing
    // the bytes through.
    write_text(dir / "latin1.txt", "caf\xE9");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string err;
    };
    const Case cases[] = {
        {dir / "latin1.txt", "stream did not contain valid UTF-8"},
        {dir / "missing.txt", "No such file or directory"},
        {dir / "folder", "Is a directory"},
    };
    for (const Case& c : cases) {
        const Outcome r = read(c.path);
        ASSERT_FALSE(r.answer) << c.path;
        // Each failure answer is the fixed prefix followed by the system's description, and the
        // printed error line carries the same description.
        EXPECT_EQ(r.answer.error(), "Failed to read file: " + c.err);
        EXPECT_EQ(r.out, "[Command] read_text_file: " + c.path.string() + "\n  ❌ Error reading file: " + c.err + "\n");
    }
}

TEST(WriteTextFile, WritesExactlyTheContent) {
    TempDir dir;
    const fs::path file = dir / "note.txt";
    const Outcome r = write(file, "\xC3\xA9");
    ASSERT_TRUE(r.answer) << r.answer.error();
    // A successful write answers JSON null, not a value or a count.
    EXPECT_EQ(*r.answer, Json(nullptr));
    // The write header carries the content's length in bytes in parentheses, 2 here for the
    // two-byte content.
    EXPECT_EQ(r.out, "[Command] write_text_file: " + file.string() + " (2 bytes)\n  ✅ File written successfully\n");
    EXPECT_EQ(read_text(file), "\xC3\xA9");

    // A longer file is replaced whole; no BOM, no line-ending conversion, and no
    // temporary file is left beside it.
    write_text(file, std::string(5000, 'x'));
    ASSERT_TRUE(write(file, "a\nb\r\n").answer);
    EXPECT_EQ(read_text(file), "a\nb\r\n");
    // An empty content string still succeeds and truncates the file to zero length.
    ASSERT_TRUE(write(file, "").answer);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.txt"});
}

TEST(WriteTextFile, NameAtTheSystemLimitStillWrites) {
    TempDir dir;
    // The name is 250 bytes long, just under the usual 255-byte limit on a file name, and the
    // write must still succeed with it.
    const fs::path file = dir / std::string(250, 'n');
    ASSERT_TRUE(write(file, "long name").answer);
    EXPECT_EQ(read_text(file), "long name");
}

TEST(WriteTextFile, FailuresCreateNothing) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string err;
    };
    // The first case fails because the parent folders do not exist; the write does not create
    // them.
    const Case cases[] = {
        {dir / "no" / "such" / "f.txt", "No such file or directory"},
        {dir / "folder", "Is a directory"},
    };
    for (const Case& c : cases) {
        const Outcome r = write(c.path, "data");
        ASSERT_FALSE(r.answer) << c.path;
        EXPECT_EQ(r.answer.error(), "Failed to write file: " + c.err);
        EXPECT_EQ(r.out, "[Command] write_text_file: " + c.path.string() + " (4 bytes)\n  ❌ Error writing file: " +
                             c.err + "\n");
    }
    // After both failures the folder holds only what the test made, and the directory target is
    // still empty, so a failed write leaves no partial or temporary file behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(WriteTextFile, WritesThroughALinkAndKeepsPermissions) {
    TempDir dir;
    const fs::path target = dir / "target.txt";
    const fs::path link = dir / "link.txt";
    write_text(target, "old content, longer than the new");
    // The target gets mode 0640 so the test can tell whether the write keeps the existing bits
    // instead of giving the file default ones.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link is relative, so it resolves against the folder that holds it.
    fs::create_symlink("target.txt", link);

    ASSERT_TRUE(write(link, "new").answer);
    // The link must still exist and point at the same name afterwards, so the write changed the
    // target's content instead of replacing the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "target.txt");
    EXPECT_EQ(read_text(target), "new");
    // Masking with perms::mask keeps only the permission bits for the comparison.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // The bits also survive when written directly, and an executable bit is kept.
    fs::permissions(target, fs::perms::owner_all | fs::perms::others_read);
    ASSERT_TRUE(write(target, "again").answer);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_all | fs::perms::others_read);
    EXPECT_EQ(read_text(target), "again");
}

// Without write access to the folder no temporary file can be made, so the
// write fails before the old file is touched. Privileged users are not stopped
// by the mode bits; the probe test with a file-size limit covers them.
TEST(WriteTextFile, ReadOnlyFolderFailsAndKeepsTheOldContent) {
    TempDir dir;
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    write_text(locked / "f.txt", "old");
    fs::permissions(locked / "f.txt", fs::perms::owner_read | fs::perms::owner_write);
    // The folder becomes read and search only, so the existing file can still be opened but no new
    // entry can be created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    {
        std::error_code ec;
        // This probe tries to create a file in the locked folder; if that works, the mode bits do
        // not stop this user, so the test restores access, removes the probe and skips.
        std::ofstream probe(locked / "probe");
        if (probe) {
            probe.close();
            fs::remove(locked / "probe", ec);
            fs::permissions(locked, fs::perms::owner_all);
            GTEST_SKIP() << "mode bits do not stop this user";
        }
    }
    const Outcome r = write(locked / "f.txt", "new");
    // Access is restored before any assertion, so TempDir can remove the folder even when an
    // assertion ends the test early.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_FALSE(r.answer);
    EXPECT_EQ(r.answer.error(), "Failed to write file: Permission denied");
    EXPECT_EQ(read_text(locked / "f.txt"), "old");
}
