/*
 * Checks generated tokens: each has 43 characters, the unpadded base64 length of 256 bits, taken
 * from the 64-character URL-safe alphabet. Two tokens in a row must differ, and over many tokens
 * the characters must spread over the whole alphabet and vary at every position.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>

#include "app/security_token.hpp"

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

TEST(SecurityToken, LengthAndAlphabet) {
    const auto first = ostrane::generate_security_token();
    const auto second = ostrane::generate_security_token();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(first->size(), 43u);
    EXPECT_EQ(first->find_first_not_of(kAlphabet), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
}

// Catches a constant, a biased or a narrowed index: over 2,000 tokens each of
// the 64 characters is expected about 1,344 times (standard deviation ~36),
// and every position must vary.
TEST(SecurityToken, CharactersAreSpreadOverTheWholeAlphabet) {
    constexpr int kTokens = 2000;
    std::array<int, 256> counts{};
    std::array<std::set<char>, 43> per_position;
    for (int i = 0; i < kTokens; ++i) {
        const auto token = ostrane::generate_security_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_EQ(token->size(), 43u);
        for (std::size_t p = 0; p < token->size(); ++p) {
            ++counts[static_cast<unsigned char>((*token)[p])];
            per_position[p].insert((*token)[p]);
        }
    }
    // 2000 × 43 / 64 = 1343.75. The bounds, about 1008 and 1680, lie roughly nine standard
    // deviations out, so a sound generator does not fail them by chance.
    const double expected = kTokens * 43.0 / 64.0;
    for (const char c : kAlphabet) {
        const int n = counts[static_cast<unsigned char>(c)];
        EXPECT_GT(n, expected * 0.75) << "character " << c;
        EXPECT_LT(n, expected * 1.25) << "character " << c;
    }
    // 2000 uniform draws at one position almost surely hit all 64 characters, so 48 or fewer
    // points to a narrowed or fixed position.
    for (std::size_t p = 0; p < per_position.size(); ++p) EXPECT_GT(per_position[p].size(), 48u) << "position " << p;
}
