// The win32 platform layer's registry, environment, folders, files and random
// source, on the real API (under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/random.hpp"
#include "platform/registry.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using platform::RegistryKey;
using ostrane::testing::EnvGuard;
using ostrane::testing::IsolatedUser;
using ostrane::testing::TempDir;

namespace {

// Writes a raw value under the current user's hive straight through the registry API, so tests can
// plant types and byte lengths that RegistryKey itself would never write.
void plant(const wchar_t* key_path, const wchar_t* name, DWORD type, const void* data, std::size_t bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

template <std::size_t N>
void plant_text(const wchar_t* key_path, const wchar_t* name, DWORD type, const wchar_t (&text)[N]) {
    // N counts the literal's terminating NUL, so L"fr\0" has N = 4 and stores 8 bytes: the two
    // letters, the embedded NUL and the literal's own NUL.
    plant(key_path, name, type, text, N * sizeof(wchar_t));
}

}  // namespace

// Values are written through RegistryKey in an inner scope, then read back after reopening with a
// path and value names in a different case.
TEST(Win32Registry, CreateSetAndReadBackCaseInsensitively) {
    IsolatedUser user;
    EXPECT_FALSE(RegistryKey::open("Software\\Ostrane"));
    {
        auto key = RegistryKey::create("Software\\Ostrane");
        ASSERT_TRUE(key) << key.error();
        ASSERT_TRUE(key->set_string("Language", "en"));
        ASSERT_TRUE(key->set_string("Note", "été \xe2\x82\xac"));
    }
    auto key = RegistryKey::open("SOFTWARE\\ostrane");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->get_string("language"), "en");
    EXPECT_EQ(key->get_string("Note"), "été \xe2\x82\xac");
    EXPECT_FALSE(key->get_string("NetworkMode").has_value());

    // Written as a plain string with its terminating NUL, as other programs expect.
    wchar_t raw[16] = {};
    DWORD type = 0;
    DWORD size = sizeof raw;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Ostrane", L"Language", RRF_RT_ANY, &type, raw, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Two UTF-16 units for "en" plus one for the terminating NUL: 3 * 2 = 6 bytes.
    EXPECT_EQ(size, 3 * sizeof(wchar_t));
}

// get_string returns REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ values as UTF-8 text: expandable text
// keeps its %TEMP% unexpanded, and the parts of a multi-string are joined with a newline. Numbers,
// binary data and absent names give no value.
TEST(Win32Registry, StringValueTypes) {
    IsolatedUser user;
    const wchar_t* path = L"Software\\Types";
    plant_text(path, L"plain", REG_SZ, L"fr\0");
    plant_text(path, L"expand", REG_EXPAND_SZ, L"%TEMP%\\x");
    plant_text(path, L"multi", REG_MULTI_SZ, L"a\0b\0");
    // Stored without its NUL, and still read as "ab".
    plant(path, L"unterminated", REG_SZ, L"ab", 2 * sizeof(wchar_t));
    // Five bytes, one past two whole UTF-16 units: the stray byte is dropped and "ab" is read.
    plant(path, L"odd", REG_SZ, L"ab", 2 * sizeof(wchar_t) + 1);
    const DWORD number = 1;
    plant(path, L"dword", REG_DWORD, &number, sizeof number);
    plant(path, L"binary", REG_BINARY, "xy", 2);
    // A 5000-character value, 10002 bytes with its NUL, must come back whole.
    std::wstring big(5000, L'z');
    plant(path, L"big", REG_SZ, big.c_str(), (big.size() + 1) * sizeof(wchar_t));

    auto key = RegistryKey::open("Software\\Types");
    ASSERT_TRUE(key);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"plain", "fr"},         {"expand", "%TEMP%\\x"}, {"multi", "a\nb"},      {"unterminated", "ab"},
        {"odd", "ab"},           {"dword", std::nullopt}, {"binary", std::nullopt}, {"missing", std::nullopt},
        {"big", std::string(5000, 'z')},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(key->get_string(name), expected) << name;
}

// A key is created under one isolated user; a fresh isolated user must not see it, so no registry
// state leaks from one test to the next.
TEST(Win32Registry, EachIsolatedUserHasItsOwnHive) {
    {
        IsolatedUser first;
        ASSERT_TRUE(RegistryKey::create("Software\\Ostrane")->set_string("Language", "en"));
    }
    IsolatedUser second;
    EXPECT_FALSE(RegistryKey::open("Software\\Ostrane"));
}

// An empty value counts as present and is distinct from an unset one; a value that cannot be
// turned into UTF-8 reads as absent.
TEST(Win32Environment, UnicodeValuesAndInvalidOnesCountAsAbsent) {
    EnvGuard env;
    env.set("OSTRANE_T", "Ünïcødé ✓");
    EXPECT_EQ(platform::env("OSTRANE_T"), "Ünïcødé ✓");
    env.unset("OSTRANE_T");
    EXPECT_FALSE(platform::env("OSTRANE_T"));
    env.set("OSTRANE_T", "");
    EXPECT_EQ(platform::env("OSTRANE_T"), "");
    // An unpaired surrogate is not Unicode text.
    ::SetEnvironmentVariableW(L"OSTRANE_T", L"a\xD800z");
    EXPECT_FALSE(platform::env("OSTRANE_T"));
}

// Settings prefer LOCALAPPDATA, then APPDATA, then the current directory. The boot log takes
// LOCALAPPDATA or else the temp directory, and for the boot log a LOCALAPPDATA value that is not
// valid Unicode counts as unset.
TEST(Win32Folders, SettingsAndBootLogBases) {
    EnvGuard env;
    env.set("LOCALAPPDATA", "C:\\l");
    env.set("APPDATA", "C:\\r");
    EXPECT_EQ(platform::settings_base(), std::filesystem::path(L"C:\\l"));
    EXPECT_EQ(platform::boot_log_base(), std::filesystem::path(L"C:\\l"));
    env.unset("LOCALAPPDATA");
    EXPECT_EQ(platform::settings_base(), std::filesystem::path(L"C:\\r"));
    // The boot log never uses the roaming folder.
    EXPECT_EQ(platform::boot_log_base(), platform::temp_directory());
    env.unset("APPDATA");
    EXPECT_EQ(platform::settings_base(), std::filesystem::path("."));
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\bad\xDC00");
    EXPECT_EQ(platform::boot_log_base(), platform::temp_directory());
}

TEST(Win32Environment, ExecutableAndPaths) {
    auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), std::filesystem::path(L"win32_platform_tests.exe"));
    EXPECT_EQ(platform::application_directory(), exe->parent_path());
    EXPECT_TRUE(std::filesystem::is_directory(platform::temp_directory()));
    const std::string text = "C:\\Données\\日本\\é.txt";
    // UTF-8 paths map to native UTF-16 and back without loss, including accented and CJK
    // characters.
    EXPECT_EQ(platform::path_from_utf8(text).native(), L"C:\\Données\\日本\\é.txt");
    EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8(text)), text);
}

// append_whole adds to the end on each call, truncate_file empties the file, and write_file_atomic
// replaces a longer file with content that holds an embedded NUL.
TEST(Win32Files, AppendTruncateReadAndAtomicReplace) {
    TempDir dir;
    const auto file = dir / L"journal é.log";
    ASSERT_TRUE(platform::append_whole(file, "one\n"));
    ASSERT_TRUE(platform::append_whole(file, "two\n"));
    EXPECT_EQ(*platform::read_file(file), "one\ntwo\n");

    // Another handle that shares reading, writing and deleting does not stop an append.
    HANDLE other = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::append_whole(file, "three\n"));
    ::CloseHandle(other);
    EXPECT_EQ(*platform::read_file(file), "one\ntwo\nthree\n");

    ASSERT_TRUE(platform::truncate_file(file));
    EXPECT_EQ(*platform::read_file(file), "");

    const auto target = dir / L"config.json";
    ostrane::testing::write_text(target, "a much longer old content");
    ASSERT_TRUE(platform::write_file_atomic(target, std::string("new\0x", 5)));
    EXPECT_EQ(*platform::read_file(target), std::string("new\0x", 5));
    // Only the journal and config.json remain, so the atomic write left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    // A target whose parent folder does not exist, or a target that is itself a directory, fails;
    // reading a missing file yields a non-empty error message.
    EXPECT_FALSE(platform::write_file_atomic(dir / L"missing" / L"f.txt", "x"));
    EXPECT_FALSE(platform::write_file_atomic(dir.path(), "x"));
    EXPECT_FALSE(platform::read_file(dir / L"none"));
    EXPECT_FALSE(platform::read_file(dir / L"none").error().empty());
}

TEST(Win32Random, FillsTheBuffer) {
    std::vector<std::uint8_t> a(4096), b(4096);
    ASSERT_TRUE(platform::secure_random(a));
    ASSERT_TRUE(platform::secure_random(b));
    EXPECT_NE(a, b);
    // With 4096 uniform random bytes about 16 would be zero, so more than 4000 non-zero bytes
    // shows that the whole buffer was written.
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](std::uint8_t x) { return x != 0; }), 4000);
}
