/*
 * Tests for the pages compiled into the UI: that each built page can be found by name and looks
 * like HTML, how lookups of unknown or odd names fall back, and that the style nonce placeholder
 * is filled in only for HTML pages.
 */
#include <gtest/gtest.h>

#include "ui/page_store.hpp"

using namespace ostrane::pages;

TEST(PageStore, EveryBuiltPageIsEmbedded) {
    for (const char* name : {"index.html", "splash.html", "splash_ostrane.html", "splash_ostrane_essential.html",
                             "splash_dunmore.html", "splash_halvek.html", "splash_brisken.html", "splash_quillon.html",
                             "splash_tavisel.html"}) {
        const EmbeddedFile* file = find_page(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->name, name);
        EXPECT_NE(file->content.find("<html"), std::string_view::npos) << name;
    }
}

// A missing .html suffix is added and a leading slash is dropped; an unknown name, the empty name
// and a path that climbs out with .. all yield index.html.
TEST(PageStore, MissingPagesFallBackInOrder) {
    EXPECT_EQ(find_page("splash_ostrane")->name, "splash_ostrane.html");
    EXPECT_EQ(find_page("/splash_dunmore.html")->name, "splash_dunmore.html");
    EXPECT_EQ(find_page("splash_unknown.html")->name, "index.html");
    EXPECT_EQ(find_page("")->name, "index.html");
    EXPECT_EQ(find_page("../../etc/passwd")->name, "index.html");
}

TEST(PageStore, NoncePlaceholderIsFilledInPagesOnly) {
    const EmbeddedFile page{"p.html", "<style nonce=\"__OSTRANE_STYLE_NONCE__\"></style>__OSTRANE_STYLE_NONCE__"};
    EXPECT_EQ(prepare_page(page, "abc"), "<style nonce=\"abc\"></style>abc");
    const EmbeddedFile script{"p.js", "__OSTRANE_STYLE_NONCE__"};
    EXPECT_EQ(prepare_page(script, "abc"), "__OSTRANE_STYLE_NONCE__");
    EXPECT_EQ(mime_type("a.html"), "text/html");
    EXPECT_EQ(mime_type("a.bin"), "application/octet-stream");
}
