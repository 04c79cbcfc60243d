// The quoted form of paths in the launch's log lines and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/launch.hpp"
#include "backend/names.hpp"
#include "support/test_support.hpp"

namespace ostrane::backend {
namespace {

TEST(QuotedPath, EscapesBackslashesQuotesAndControlCharacters) {
    EXPECT_EQ(quoted_path("C:\\Apps\\X"), "\"C:\\\\Apps\\\\X\"");
    EXPECT_EQ(quoted_path("."), "\".\"");
    EXPECT_EQ(quoted_path("/opt/say \"hi\""), "\"/opt/say \\\"hi\\\"\"");
    EXPECT_EQ(quoted_path("a\tb\nc\rd"), "\"a\\tb\\nc\\rd\"");
    EXPECT_EQ(quoted_path(std::string("e\x1b") + "f"), "\"e\\u{1b}f\"");
    EXPECT_EQ(quoted_path("/opt/Données"), "\"/opt/Données\"");
}

// A plain-named file in ./backend, found through ".", gives the legacy standalone mode. The
// working directory keeps the relative "./backend" form rather than an absolute path.
TEST(LocateBackend, DotAsApplicationFolderFindsCandidatesInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    const testing::TempDir temp;
    const auto& dir = temp.path();
    std::filesystem::create_directories(dir / "backend");
    std::ofstream(dir / "backend" / plain_name("probe")) << "x";
    std::filesystem::current_path(dir);
    const auto found = locate_backend(".", "probe");
    // The current folder is restored before any assertion, so a failing ASSERT cannot leave the
    // process inside the folder TempDir deletes.
    std::filesystem::current_path(previous);

    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mode, LaunchMode::StandaloneLegacy);
    EXPECT_EQ(found->working_directory, std::filesystem::path("./backend"));
    EXPECT_EQ(quoted_path(found->working_directory), "\"./backend\"");
}

}  // namespace
}  // namespace ostrane::backend
