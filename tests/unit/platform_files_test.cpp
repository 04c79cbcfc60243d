/*
 * Tests the platform's atomic write and byte reader in a temporary folder. A write must replace
 * the whole content, keep the target's permission bits, write through a symlink, and leave no
 * extra file. Failed writes leave the folder as it was. Read errors carry the system's error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::read_text;
using ostrane::testing::TempDir;
using ostrane::testing::write_text;

// The old content is longer than the new, so a partial overwrite would leave a tail. Mode 0640 and
// the link check that the write lands on the target.
TEST(AtomicWrite, ReplacesWholeKeepsModeAndFollowsLinks) {
    TempDir dir;
    const auto target = dir / "data.txt";
    write_text(target, "a much longer old content");
    ::chmod(target.c_str(), 0640);
    const auto link = dir / "link.txt";
    std::filesystem::create_symlink("data.txt", link);

    ASSERT_TRUE(platform::write_file_atomic(link, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_text(target), "new");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(AtomicWrite, FailuresLeaveTheOldContent) {
    TempDir dir;
    EXPECT_FALSE(platform::write_file_atomic(dir / "missing" / "f.txt", "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    std::filesystem::create_directory(dir / "folder");
    auto on_folder = platform::write_file_atomic(dir / "folder", "x");
    ASSERT_FALSE(on_folder);
    EXPECT_EQ(on_folder.error(), "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(ReadFile, ReadsBytesAndReportsErrors) {
    TempDir dir;
    // The data holds a NUL byte, so the reader must not stop at it.
    write_text(dir / "f", std::string("a\0b", 3));
    auto read = platform::read_file(dir / "f");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::string("a\0b", 3));
    EXPECT_EQ(platform::read_file(dir / "none").error(), "No such file or directory");
    EXPECT_EQ(platform::read_file(dir.path()).error(), "Is a directory");
}
