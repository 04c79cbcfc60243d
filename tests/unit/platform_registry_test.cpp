/*
 * Tests the per-user registry store inside an IsolatedUser. Keys are created and later reopened by
 * name, and names match case-insensitively. String types read back as text, while DWORD and binary
 * values read as absent. A key name with dots and slashes still ends up as one file directly in
 * the store folder.
 */
#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using platform::RegistryKey;
using platform::RegistryType;

TEST(UserRegistry, CreateSetAndReadBackAcrossOpens) {
    ostrane::testing::IsolatedUser user;
    // open does not create, so it fails before create has run.
    EXPECT_FALSE(RegistryKey::open("Software\\Ostrane"));
    {
        auto key = RegistryKey::create("Software\\Ostrane");
        ASSERT_TRUE(key) << key.error();
        ASSERT_TRUE(key->set_string("Language", "en"));
    }
    // Key and value names are case-insensitive, as on Windows.
    auto key = RegistryKey::open("SOFTWARE\\ostrane");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->get_string("language"), "en");
    EXPECT_FALSE(key->get_string("NetworkMode").has_value());
}

TEST(UserRegistry, StringValueTypes) {
    ostrane::testing::IsolatedUser user;
    auto key = RegistryKey::create("Software\\Types");
    ASSERT_TRUE(key);
    struct Case {
        const char* name;
        RegistryType type;
        std::string data;
        std::optional<std::string> read;
    };
    // Plain strings lose trailing NULs and multi-strings turn each NUL-separated part into a line.
    // Expand strings stay unexpanded, and DWORD and binary read as no string.
    const Case cases[] = {
        {"plain", RegistryType::String, std::string("fr\0\0", 4), "fr"},
        {"expand", RegistryType::ExpandString, "%TEMP%\\x", "%TEMP%\\x"},
        {"multi", RegistryType::MultiString, std::string("a\0b\0\0", 5), "a\nb"},
        {"dword", RegistryType::Dword, "1", std::nullopt},
        {"binary", RegistryType::Binary, "xy", std::nullopt},
    };
    for (const auto& c : cases) ASSERT_TRUE(key->set_raw(c.name, c.type, c.data));
    auto reopened = RegistryKey::open("Software\\Types");
    ASSERT_TRUE(reopened);
    for (const auto& c : cases) EXPECT_EQ(reopened->get_string(c.name), c.read) << c.name;
}

TEST(UserRegistry, KeyNamesStayInsideTheStore) {
    ostrane::testing::IsolatedUser user;
    // Dots, backslashes and slashes in the name must not add folders. The loop checks that exactly
    // one regular file exists and sits directly in the registry folder.
    auto key = RegistryKey::create("..\\..\\..\\escape/../x");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_string("v", "1"));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user.root())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), user.root() / "config" / "ostrane" / "registry");
    }
    EXPECT_EQ(files, 1u);
}
