/*
 * Tests the config store: the exact JSON text serialize_config writes, the inputs parse_config
 * accepts, and how load_config chooses between the registry and config.json under an IsolatedUser.
 * A registry Language wins over the file and makes load rewrite it. A file with no registry key is
 * read and left as it is. A missing or unusable file yields defaults that are saved. Stdout is
 * captured to check the log lines each path prints.
 */
#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "settings/config_store.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::IsolatedUser;
using ostrane::testing::read_text;
using ostrane::testing::write_text;

namespace {

// The built-in edition profile is in force in the test program.
std::filesystem::path settings_file(const IsolatedUser& user) { return user.local_app_data() / "Ostrane" / "config.json"; }

// The Language as stored, or nullopt when the key does not exist, which lets a test tell whether a
// save reached the registry.
std::optional<std::string> registry_language() {
    auto key = platform::RegistryKey::open("Software\\Ostrane");
    if (!key) return std::nullopt;
    return key->get_string("Language");
}

// Writes Language, and NetworkMode only when given, into the same key that load_config reads.
void plant_registry(const std::string& language, std::optional<std::string> network_mode = std::nullopt) {
    auto key = platform::RegistryKey::create("Software\\Ostrane");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_string("Language", language));
    if (network_mode) {
        ASSERT_TRUE(key->set_string("NetworkMode", *network_mode));
    }
}

struct Loaded {
    AppConfig config;
    std::string out;
};
// Runs load_config with stdout captured and returns both.
Loaded load() {
    ::testing::internal::CaptureStdout();
    AppConfig config = load_config();
    return {config, ::testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(ConfigFormat, WrittenFormIsExact) {
    EXPECT_EQ(serialize_config({"fr", "standard"}), "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}");
    // Quotes and newlines are escaped, and an empty network_mode is still written.
    EXPECT_EQ(serialize_config({"a\"b\n", ""}), "{\n  \"language\": \"a\\\"b\\n\",\n  \"network_mode\": \"\"\n}");
}

// network_mode may be absent and unknown members are ignored. A wrong type, a duplicate key, no
// language, a null, trailing text, a non-object and empty text are all refused.
TEST(ConfigFormat, ReadRules) {
    auto only_language = parse_config(R"({"language":"en"})");
    ASSERT_TRUE(only_language);
    EXPECT_EQ(only_language->network_mode, "");
    EXPECT_TRUE(parse_config(R"({"language":"en","network_mode":"lan","other":[1]})"));
    for (const char* bad : {R"({"language":1})", R"({"language":"en","language":"fr"})", R"({"network_mode":"x"})",
                            R"({"language":"en","network_mode":null})", R"({"language":"en"} ,)", "[]", ""})
        EXPECT_FALSE(parse_config(bad)) << bad;
}

// The first start writes defaults to both the file and the registry, so the second load reads from
// the registry.
TEST(ConfigStore, FirstStartThenRegistrySourcedLoads) {
    IsolatedUser user;
    EXPECT_EQ(config_path(), settings_file(user));

    auto first = load();
    EXPECT_EQ(first.out, "[Config] Aucun config.json, creation du defaut (fr)\n[Config] Saved language: fr\n");
    EXPECT_EQ(first.config.language, "fr");
    EXPECT_EQ(first.config.network_mode, "standard");
    EXPECT_EQ(read_text(settings_file(user)), "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}");
    EXPECT_EQ(registry_language(), "fr");

    auto second = load();
    EXPECT_EQ(second.out, "[Config] Loaded from registry: language=fr\n[Config] Saved language: fr\n");
    EXPECT_EQ(second.config.network_mode, "standard");
}

// A registry language overrides the file, and the file is rewritten in the exact serialized form,
// dropping its extra member and the file's network_mode.
TEST(ConfigStore, RegistryWinsAndRewritesTheFile) {
    IsolatedUser user;
    std::filesystem::create_directories(settings_file(user).parent_path());
    write_text(settings_file(user), R"({"language":"fr","network_mode":"lan","extra":true})");
    plant_registry("en");

    auto loaded = load();
    EXPECT_EQ(loaded.config.language, "en");
    EXPECT_EQ(loaded.config.network_mode, "standard");  // the shell never writes NetworkMode
    EXPECT_EQ(read_text(settings_file(user)), "{\n  \"language\": \"en\",\n  \"network_mode\": \"standard\"\n}");

    // Once NetworkMode is in the registry, its value replaces the default.
    plant_registry("de", "offline");
    EXPECT_EQ(load().config.network_mode, "offline");
}

// Without a registry key, the file's content is used, and neither the file nor the registry is
// written.
TEST(ConfigStore, FileWithoutRegistryIsReadAndLeftAlone) {
    IsolatedUser user;
    std::filesystem::create_directories(settings_file(user).parent_path());
    const std::string content = R"({"language":"en","future":{"a":1}})";
    write_text(settings_file(user), content);

    auto loaded = load();
    EXPECT_EQ(loaded.out, "[Config] Loaded language: en\n");
    EXPECT_EQ(loaded.config.language, "en");
    EXPECT_EQ(loaded.config.network_mode, "");
    EXPECT_EQ(read_text(settings_file(user)), content);
    EXPECT_FALSE(registry_language().has_value());

    // The extra member is gone after the next save.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(save_config(loaded.config));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(settings_file(user)), "{\n  \"language\": \"en\",\n  \"network_mode\": \"\"\n}");
}

TEST(ConfigStore, UnusableFileFallsBackToDefaultsThatOverwriteIt) {
    // Each case gets a fresh IsolatedUser because each load writes both the file and the registry.
    // A wrong type and a duplicate key get the same first-start treatment as no file at all.
    for (const char* bad : {R"({"language":5})", R"({"language":"en","language":"fr"})"}) {
        IsolatedUser user;
        std::filesystem::create_directories(settings_file(user).parent_path());
        write_text(settings_file(user), bad);
        auto loaded = load();
        EXPECT_EQ(loaded.out, "[Config] Aucun config.json, creation du defaut (fr)\n[Config] Saved language: fr\n");
        EXPECT_EQ(read_text(settings_file(user)), serialize_config({}));
    }
}

// With LOCALAPPDATA and then APPDATA unset, config_path falls back first to roaming and then to
// data under the isolated root.
TEST(ConfigStore, BaseFolderFallsBackToRoamingThenUserData) {
    IsolatedUser user;
    user.env().unset("LOCALAPPDATA");
    EXPECT_EQ(config_path(), user.root() / "roaming" / "Ostrane" / "config.json");
    user.env().unset("APPDATA");
    EXPECT_EQ(config_path(), user.root() / "data" / "Ostrane" / "config.json");
}

// Pointing the base at a regular file makes folder creation fail. Save then prints nothing,
// returns the system error text after its prefix, and writes no registry value.
TEST(ConfigStore, SaveReportsAFolderThatCannotBeCreated) {
    IsolatedUser user;
    write_text(user.root() / "not-a-folder", "");
    user.env().set("LOCALAPPDATA", (user.root() / "not-a-folder").string());
    ::testing::internal::CaptureStdout();
    auto saved = save_config({"en", "standard"});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Failed to create config directory: Not a directory");
    EXPECT_FALSE(registry_language().has_value());
}
