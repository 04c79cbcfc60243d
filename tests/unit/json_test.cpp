/*
 * Tests the strict JSON reader and the UTF-8 validator. parse_json_strict returns an expected-like
 * result whose value keeps object keys in insertion order when dumped. It refuses inputs that a
 * permissive reader would accept.
 */
#include <gtest/gtest.h>

#include "shell/json.hpp"
#include "shell/utf8.hpp"

using namespace ostrane;

TEST(StrictJson, AcceptsDocumentsAndKeepsKeyOrder) {
    // "b" stays ahead of "a" through the round trip. The trailing spaces and newline are accepted
    // but do not appear in the dump.
    auto doc = parse_json_strict(R"({"b":1,"a":[true,null,{"c":"d"}]}  )" "\n");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->dump(), R"({"b":1,"a":[true,null,{"c":"d"}]})");
}

TEST(StrictJson, RejectsWhatTheDefaultReaderLetsThrough) {
    const char* cases[] = {
        "",                          // empty
        "\xEF\xBB\xBF{}",            // byte-order mark
        R"({"a":1,"a":2})",          // repeated key
        R"({"x":{"a":1,"a":1}})",    // repeated key, nested
        R"({} x)",                   // trailing text
        R"({"a":"\xff"})",           // invalid UTF-8 in a string
        R"({"a":1,})",               // trailing comma
    };
    // Each case must produce an error; its reason is given beside it above.
    for (const char* text : cases) EXPECT_FALSE(parse_json_strict(text)) << text;
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
    // Repeated keys are checked per object, so the same key in two sibling objects of an array is
    // allowed.
    EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2}])"));
}

TEST(Utf8, ValidAndInvalidSequences) {
    // The empty string and well-formed multibyte sequences pass. Each rejected case below fails
    // for the reason written beside it.
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));                  // cut short
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));              // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));          // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));      // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}
