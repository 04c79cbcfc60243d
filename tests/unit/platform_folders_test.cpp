/*
 * Tests how the settings and boot-log base folders are chosen from environment variables under
 * EnvGuard, and that a value that is not valid UTF-8 counts as unset.
 */
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/folders.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::EnvGuard;

// Settings use LOCALAPPDATA, then APPDATA, then an absolute XDG_DATA_HOME, then HOME/.local/share.
// The boot log skips APPDATA.
TEST(Folders, SettingsAndBootLogBasesFollowTheVariablesInOrder) {
    EnvGuard env;
    env.set("LOCALAPPDATA", "/l");
    env.set("APPDATA", "/r");
    env.set("XDG_DATA_HOME", "/x");
    env.set("HOME", "/h");
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::settings_base(), "/l");
    EXPECT_EQ(platform::boot_log_base(), "/l");

    env.unset("LOCALAPPDATA");
    EXPECT_EQ(platform::settings_base(), "/r");
    EXPECT_EQ(platform::boot_log_base(), "/x");  // the boot log never uses the roaming folder

    env.unset("APPDATA");
    EXPECT_EQ(platform::settings_base(), "/x");

    env.set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(platform::settings_base(), "/h/.local/share");
    EXPECT_EQ(platform::boot_log_base(), "/h/.local/share");
    EXPECT_EQ(platform::user_config_home(), std::filesystem::path("/h/.config"));
}

TEST(Folders, ValueThatIsNotUtf8CountsAsAbsent) {
    EnvGuard env;
    // The byte \xff makes the value invalid UTF-8, so settings_base moves on to APPDATA.
    env.set("LOCALAPPDATA", "/bad\xff");
    env.set("APPDATA", "/r");
    EXPECT_FALSE(platform::env("LOCALAPPDATA").has_value());
    EXPECT_EQ(platform::settings_base(), "/r");
}
