/*
 * Tests the edition manifest parser and the profile loader that falls back to the built-in
 * profile. parse_edition_manifest returns an expected-like result: either a manifest with defaults
 * filled in for absent optional fields, or an error for the whole text. load_edition_profile reads
 * a path and writes exactly one log line per outcome. Missing, unreadable and unparsable files
 * each get their own stderr line and yield the built-in "ostrane" profile. Success is logged on
 * stdout. The last test checks the current edition and the JSON form of the known-editions table.
 */
#include <gtest/gtest.h>

#include "edition/edition.hpp"
#include "support/test_support.hpp"

using namespace ostrane;

// Only id and display_name are required. Every other string field takes a fixed default, and
// short_name and family default to empty.
TEST(EditionManifestParse, MinimalManifestFillsAbsentFields) {
    auto m = parse_edition_manifest(R"({"id":"dunmore","display_name":"Dunmore"})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->id, "dunmore");
    EXPECT_EQ(m->display_name, "Dunmore");
    EXPECT_EQ(m->short_name, "");
    EXPECT_EQ(m->backend_name, "ostrane_backend");
    EXPECT_EQ(m->appdata_subdir, "Ostrane");
    EXPECT_EQ(m->hkcu_key, "Software\\Ostrane");
    EXPECT_EQ(m->install_dir, "Ostrane");
    EXPECT_EQ(m->family, "");
}

// Values are kept byte for byte with no trimming. Keys outside the format are skipped even when
// they hold nested arrays and objects, and whitespace after the closing brace is allowed.
TEST(EditionManifestParse, TakesStringsAsTheyAreAndIgnoresUnknownKeys) {
    auto m = parse_edition_manifest(
        R"({"id":" Dunmore ","display_name":"D","family":"vertical","future":{"x":[1,2]},"hkcu_key":"Software\\D"})"
        "\n\t ");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->id, " Dunmore ");
    EXPECT_EQ(m->family, "vertical");
    EXPECT_EQ(m->hkcu_key, "Software\\D");
}

// Each case must fail as a whole rather than give a partial manifest: blank input, a non-object
// root, a missing required key, a number, null or array where a string is due, a repeated key
// (even an unknown one), text or a second value after the object, bytes before the brace, and a
// key that differs only in case.
TEST(EditionManifestParse, RejectsTheWholeFile) {
    const char* cases[] = {
        "",
        "   ",
        "[]",
        R"("ostrane")",
        R"({"display_name":"D"})",
        R"({"id":"d"})",
        R"({"id":7,"display_name":"D"})",
        R"({"id":"d","display_name":"D","family":null})",
        R"({"id":"d","display_name":"D","backend_name":["x"]})",
        R"({"id":"d","id":"e","display_name":"D"})",
        R"({"id":"d","display_name":"D","future":1,"future":2})",
        R"({"id":"d","display_name":"D"} x)",
        R"({"id":"d","display_name":"D"}{})",
        "\xEF\xBB\xBF{\"id\":\"d\",\"display_name\":\"D\"}",
        R"({"ID":"d","display_name":"D"})",
    };
    // The input text is streamed with a failure so the offending case is named.
    for (const char* text : cases) EXPECT_FALSE(parse_edition_manifest(text)) << text;
}

// Runs the loader's outcomes in turn on one path, checking each exact log line and the stream it
// goes to.
TEST(EditionProfileLoad, FallbackLinesAndSuccessLine) {
    ostrane::testing::TempDir dir;
    const auto manifest = dir / "edition_manifest.json";

    ::testing::internal::CaptureStderr();
    // No file has been written yet, so the loader takes the missing-file branch.
    EXPECT_EQ(load_edition_profile(manifest).id, "ostrane");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Edition] edition_manifest.json introuvable, fallback sur Ostrane par defaut\n");

    // A directory at the manifest path exists but cannot be read as a file, so the message carries
    // the full path and the system error text.
    std::filesystem::create_directory(manifest);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_edition_profile(manifest).display_name, "Ostrane");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Edition] Lecture " + manifest.string() + " impossible : Is a directory, fallback Ostrane\n");
    // Removed so that write_text can create a regular file at the same path.
    std::filesystem::remove(manifest);

    // The stray byte makes the text invalid UTF-8. The loader reports this under the "Lecture"
    // (read) prefix rather than as a parse failure, and the fallback family is "generalist".
    ostrane::testing::write_text(manifest, "{\"id\":\"\xff\",\"display_name\":\"D\"}");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_edition_profile(manifest).family, "generalist");
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("[Edition] Lecture "));

    // A null family is a type error from the parser. The loader places the parser's own message
    // between a fixed prefix and suffix, so only the two ends are compared.
    ostrane::testing::write_text(manifest, R"({"id":"d","display_name":"D","family":null})");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_edition_profile(manifest).short_name, "Ostrane");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[Edition] Parsing JSON echoue : ")) << err;
    EXPECT_TRUE(err.ends_with(", fallback Ostrane\n")) << err;

    // Success goes to stdout rather than stderr and names display_name, then the id in
    // parentheses.
    ostrane::testing::write_text(manifest, R"({"id":"halvek","display_name":"Halvek"})");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_edition_profile(manifest).id, "halvek");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Edition] Profil charge : Halvek (halvek)\n");
}

TEST(KnownEditions, DefaultProfileIsCurrentAndSerialisesInOrder) {
    // No manifest lies beside the test program: the built-in profile is in force.
    ASSERT_EQ(current_edition().id, "ostrane");
    // One row per known edition, seven in all. is_current is true only on the row whose id matches
    // the current edition.
    const auto infos = known_edition_infos();
    ASSERT_EQ(infos.size(), 7u);
    for (const auto& info : infos) EXPECT_EQ(info.is_current, info.id == "ostrane") << info.id;
    // dump keeps the field order id, display_name, family, accent_color_hex, is_current, so this
    // string comparison checks both the values and their order.
    EXPECT_EQ(to_json(infos[1]).dump(),
              R"({"id":"ostrane_essential","display_name":"Ostrane Essential","family":"free",)"
              R"("accent_color_hex":"#3B6BC7","is_current":false})");
    EXPECT_EQ(to_json(current_edition_summary()).dump(),
              R"({"id":"ostrane","display_name":"Ostrane","family":"generalist",)"
              R"("accent_color_hex":"#0F3474","is_current":true})");
    // Each accent colour must be exactly seven characters drawn from '#' and the uppercase hex
    // digits, so a lowercase digit fails.
    for (const auto& row : kKnownEditions) {
        ASSERT_EQ(row.accent_color_hex.size(), 7u);
        EXPECT_EQ(row.accent_color_hex.find_first_not_of("#0123456789ABCDEF"), std::string_view::npos);
    }
}
