// The page API's file operations on real folders, through the same dispatch
// the bridge uses.
#include <gtest/gtest.h>

#include <filesystem>

#include "page_api/page_api.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::read_text;
using ostrane::testing::TempDir;
using ostrane::testing::write_text;
namespace fs = std::filesystem;

namespace {

// File operations never reach the host.
class NoHost final : public page_api::Host {
public:
    // Every override except notifications_available goes through fail, so a file operation that
    // reached the host would fail the test.
    Result<std::vector<std::string>> choose_files(const page_api::OpenDialog&) override { return fail(); }
    Result<std::optional<std::string>> choose_save_file(const page_api::SaveDialog&) override { return fail(); }
    Result<bool> show_message(const page_api::MessageDialog&) override { return fail(); }
    Status open_url(const std::string&) override { return fail(); }
    bool notifications_available() override { return false; }
    Status notify(const std::string&, const std::string&) override { return fail(); }
    Status create_window(const page_api::WindowRequest&) override { return fail(); }
    Status window_action(const std::string&, page_api::WindowAction, const std::string&) override { return fail(); }

private:
    // Reports through ADD_FAILURE rather than a fatal assertion, so the test keeps running, and
    // still returns an error the caller has to handle.
    static Error fail() {
        ADD_FAILURE() << "a file operation asked the host";
        return make_error("host");
    }
};

// Each test gets its own TempDir, so paths built by p never collide between tests.
class PageApiFiles : public ::testing::Test {
protected:
    // Prefixes the op with api:fs., so calls take the same named route the bridge uses; for
    // example, call("exists", ...) dispatches "api:fs.exists".
    Result<Json> call(const std::string& op, Json args) { return page_api::dispatch("api:fs." + op, args, host_); }
    // Absolute path of rel under the temporary folder, as a string the JSON arguments can carry.
    std::string p(const std::string& rel) const { return (dir_ / rel).string(); }

    TempDir dir_;
    NoHost host_;
};

}  // namespace

// Text with non-ASCII letters and a CRLF must come back byte for byte, so no newline conversion
// happens in either direction.
TEST_F(PageApiFiles, TextAndBytesRoundTripAndWritesReplaceWholeFiles) {
    ASSERT_TRUE(call("writeTextFile", {{"path", p("a.txt")}, {"contents", "Grüße\r\nzwei"}}));
    EXPECT_EQ(read_text(dir_ / "a.txt"), "Grüße\r\nzwei");
    EXPECT_EQ(call("readTextFile", {{"path", p("a.txt")}}).value(), "Grüße\r\nzwei");

    // A shorter write leaves nothing of the longer content, and no temporary file.
    ASSERT_TRUE(call("writeFile", {{"path", p("a.txt")}, {"contents", {0, 255, 10}}}));
    // The length 3 is needed because the content starts with a NUL byte, which a plain C-string
    // literal would cut off.
    EXPECT_EQ(read_text(dir_ / "a.txt"), std::string("\0\xff\n", 3));
    EXPECT_EQ(call("readFile", {{"path", p("a.txt")}}).value(), Json({0, 255, 10}));
    // Exactly one entry in the folder means the write left no side file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

    // Bytes that are not text are refused as text, with the path in the error.
    const auto text = call("readTextFile", {{"path", p("a.txt")}});
    ASSERT_FALSE(text);
    // Only the path and the word UTF-8 are checked as substrings, which leaves the rest of the
    // wording free.
    EXPECT_NE(text.error().find(p("a.txt")), std::string::npos) << text.error();
    EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST_F(PageApiFiles, BadBytesAndMissingParentsWriteNothing) {
    // The bad contents are a value above 255, a negative number, a fraction, a plain string and a
    // string element. All get the same message, and none creates the file.
    for (const Json& bad : {Json({1, 256}), Json({-1}), Json({1.5}), Json("AAEC"), Json({"1"})}) {
        const auto r = call("writeFile", {{"path", p("b.bin")}, {"contents", bad}});
        ASSERT_FALSE(r) << bad.dump();
        EXPECT_EQ(r.error(), "the bytes must be an array of numbers from 0 to 255");
    }
    EXPECT_FALSE(fs::exists(dir_ / "b.bin"));
    // A write under missing folders fails instead of creating them; the check on no confirms that
    // nothing was made along the way.
    EXPECT_FALSE(call("writeTextFile", {{"path", p("no/such/c.txt")}, {"contents", "x"}}));
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(PageApiFiles, FoldersAreListedCreatedAndRemoved) {
    EXPECT_FALSE(call("createDir", {{"path", p("x/y")}}));  // parent missing, not recursive
    ASSERT_TRUE(call("createDir", {{"path", p("x/y")}, {"recursive", true}}));
    ASSERT_TRUE(call("createDir", {{"path", p("x/y")}, {"recursive", true}}));  // already there: fine
    // Without recursive, creating a folder that already exists fails with "already exists" in the
    // message, while the recursive form above accepts it.
    const auto again = call("createDir", {{"path", p("x")}});
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("already exists"), std::string::npos);
    write_text(dir_ / "x" / "b.txt", "b");

    // The test expects b.txt first and y second, so it relies on the order in which readDir
    // returns entries.
    const auto list = call("readDir", {{"path", p("x")}});
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["name"], "b.txt");
    EXPECT_EQ((*list)[0]["isFile"], true);
    EXPECT_EQ((*list)[1]["name"], "y");
    EXPECT_EQ((*list)[1]["isDirectory"], true);
    // readDir on a file is an error, not an empty list.
    EXPECT_FALSE(call("readDir", {{"path", p("x/b.txt")}}));

    EXPECT_FALSE(call("removeDir", {{"path", p("x")}}));  // not empty
    EXPECT_FALSE(call("removeDir", {{"path", p("x/b.txt")}, {"recursive", true}}));  // a file
    EXPECT_FALSE(call("removeFile", {{"path", p("x/y")}}));  // a folder
    // Only the recursive form removes a folder with content, and it takes the nested y and b.txt
    // with it.
    ASSERT_TRUE(call("removeDir", {{"path", p("x")}, {"recursive", true}}));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(PageApiFiles, RecursiveRemovalDoesNotFollowALinkToAFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "folder links need privileges there";
#endif
    // keep holds a file before the link is made, so a removal that walked through the link would
    // show up as k.txt vanishing.
    fs::create_directories(dir_ / "keep");
    write_text(dir_ / "keep" / "k.txt", "k");
    fs::create_directory_symlink(dir_ / "keep", dir_ / "link");
    // A recursive removeDir on a link to a folder fails rather than treating the link as that
    // folder.
    EXPECT_FALSE(call("removeDir", {{"path", p("link")}, {"recursive", true}}));
    ASSERT_TRUE(call("removeFile", {{"path", p("link")}}));  // the link goes, its target stays
    EXPECT_EQ(read_text(dir_ / "keep" / "k.txt"), "k");
}

TEST_F(PageApiFiles, CopyRenameRemoveAndExists) {
    write_text(dir_ / "a.txt", "alpha");
    write_text(dir_ / "b.txt", "a longer old content");
    // The copy target holds longer old content, so it must be replaced entirely, leaving just
    // alpha.
    ASSERT_TRUE(call("copyFile", {{"from", p("a.txt")}, {"to", p("b.txt")}}));
    EXPECT_EQ(read_text(dir_ / "b.txt"), "alpha");
    ASSERT_TRUE(call("renameFile", {{"from", p("b.txt")}, {"to", p("c.txt")}}));
    // exists answers with a JSON boolean for both present and absent paths, never an error.
    EXPECT_EQ(call("exists", {{"path", p("b.txt")}}).value(), false);
    EXPECT_EQ(call("exists", {{"path", p("c.txt")}}).value(), true);
    ASSERT_TRUE(call("removeFile", {{"path", p("c.txt")}}));
    EXPECT_EQ(call("exists", {{"path", p("c.txt")}}).value(), false);

    // Each operation on a missing source fails, and the failed copy must not leave a d.txt behind.
    EXPECT_FALSE(call("copyFile", {{"from", p("missing")}, {"to", p("d.txt")}}));
    EXPECT_FALSE(fs::exists(dir_ / "d.txt"));
    EXPECT_FALSE(call("renameFile", {{"from", p("missing")}, {"to", p("d.txt")}}));
    EXPECT_FALSE(call("removeFile", {{"path", p("missing")}}));
    // The empty path is refused with its own message.
    EXPECT_EQ(call("readTextFile", {{"path", ""}}).error(), "the path is empty");
}
