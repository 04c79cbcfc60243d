// The edition profile and the shipped settings file depend on the folder of the
// running executable, so these tests copy a probe program into temporary
// installation folders and run it there.
#include <gtest/gtest.h>

#include "shell/json.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using namespace ostrane::testing;

namespace {

// Each Install is a fresh temporary folder with the probe copied in as app/ostrane, so the probe
// finds the planted manifest and settings files next to its own executable; one Install per case
// keeps the files of one case out of the next.
struct Install {
    TempDir dir;
    std::filesystem::path app() const { return dir / "app"; }
    Install() {
        std::filesystem::create_directories(app());
        std::filesystem::copy_file(CONFIG_PROBE, app() / "ostrane");
    }
    RunResult run(const std::string& what) const { return run_program(app() / "ostrane", {what}); }
};

// The probe prints its log lines before a single RESULT line, so the JSON is whatever follows the
// first "RESULT " marker, which is 7 characters long; when the marker is missing, the test fails
// and an empty Json is returned instead of parsing garbage.
Json result_of(const RunResult& r) {
    const auto at = r.out.find("RESULT ");
    EXPECT_NE(at, std::string::npos) << r.out << r.err;
    if (at == std::string::npos) return Json();
    return Json::parse(r.out.substr(at + 7));
}

}  // namespace

// The manifest gives only id and display name, so the other fields come out empty or at their
// Ostrane values; the probe exits 3 if its two threads saw different profiles, so status 0 also
// shows that they shared one profile.
TEST(EditionInstall, DunmoreOnlyManifestLoadedOnceByTwoThreads) {
    Install install;
    write_text(install.app() / "edition_manifest.json", R"({"id":"dunmore","display_name":"Dunmore"})");
    IsolatedUser user;
    const auto r = install.run("edition");
    ASSERT_EQ(r.status, 0) << r.err;
    // Everything before RESULT must be exactly one loading line, which shows that the manifest was
    // read only once despite the two threads.
    EXPECT_EQ(r.out.substr(0, r.out.find("RESULT ")), "[Edition] Profil charge : Dunmore (dunmore)\n");
    const Json j = result_of(r);
    EXPECT_EQ(j["short_name"], "");
    EXPECT_EQ(j["family"], "");
    EXPECT_EQ(j["backend_name"], "ostrane_backend");
    EXPECT_EQ(j["hkcu_key"], "Software\\Ostrane");
    for (const auto& info : j["infos"]) EXPECT_EQ(info["is_current"], info["id"] == "dunmore");
    EXPECT_EQ(j["summary"].dump(),
              R"({"id":"dunmore","display_name":"Dunmore","family":"","accent_color_hex":"#0F3474","is_current":true})");
}

TEST(EditionInstall, FallbacksWriteOneLineAndUseTheDefault) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        const char* err_prefix;
    };
    // err_prefix is what stderr must start with; an empty prefix means stderr must stay empty,
    // since an id outside the table is not logged.
    const Case cases[] = {
        {"absent", [](const std::filesystem::path&) {},
         "[Edition] edition_manifest.json introuvable, fallback sur Ostrane par defaut\n"},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "[Edition] Lecture "},
        {"id not in table", [](const std::filesystem::path& p) { write_text(p, R"({"id":"Dunmore","display_name":"X"})"); },
         ""},
        {"byte-order mark", [](const std::filesystem::path& p) { write_text(p, "\xEF\xBB\xBF{\"id\":\"a\",\"display_name\":\"A\"}"); },
         "[Edition] Parsing JSON echoue : "},
    };
    for (const auto& c : cases) {
        Install install;
        c.plant(install.app() / "edition_manifest.json");
        IsolatedUser user;
        const auto r = install.run("edition");
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << c.name << ": " << r.err;
        // A non-empty prefix allows exactly one line on stderr, and an empty one allows none.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), *c.err_prefix ? 1 : 0) << c.name;
        const Json j = result_of(r);
        // An unknown id stays the current profile, so no known edition is marked current; every
        // other case falls back to the default, which must be the first entry of infos and has
        // family generalist.
        if (std::string(c.name) == "id not in table") {
            for (const auto& info : j["infos"]) EXPECT_FALSE(info["is_current"]) << info.dump();
        } else {
            EXPECT_EQ(j["family"], "generalist") << c.name;
            EXPECT_TRUE(j["infos"][0]["is_current"]) << c.name;
        }
    }
}

// The second run finds the value that the first run mirrored under the manifest's hkcu_key, so its
// log shows the registry answering with the default language fr.
TEST(SettingsInstall, EditionDecidesFolderAndRegistryKey) {
    Install install;
    write_text(install.app() / "edition_manifest.json",
               R"({"id":"halvek","display_name":"Halvek","appdata_subdir":"Halvek","hkcu_key":"Software\\Halvek"})");
    IsolatedUser user;
    ASSERT_EQ(install.run("load").status, 0);
    EXPECT_TRUE(std::filesystem::exists(user.local_app_data() / "Halvek" / "config.json"));
    const auto second = install.run("load");
    EXPECT_NE(second.out.find("[Config] Loaded from registry: language=fr\n"), std::string::npos) << second.out;
}

// The shipped file sits both at app/config.json and under resources; only the first place is read,
// so language is en and not de.
TEST(SettingsInstall, ShippedFileUsedOnFirstStartOnlyFromTheFirstPlace) {
    Install install;
    std::filesystem::create_directories(install.app() / "resources");
    const std::string shipped = "{ \"language\": \"en\", \"network_mode\": \"lan\" }\n";
    write_text(install.app() / "config.json", shipped);
    write_text(install.app() / "resources" / "config.json", R"({"language":"de"})");
    IsolatedUser user;

    const auto r = install.run("load");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("RESULT ")),
              "[Config] Config bundle trouvee: " + (install.app() / "config.json").string() +
                  "\n[Config] Premier lancement - config bundle (en)\n");
    EXPECT_EQ(result_of(r).dump(), R"({"language":"en","network_mode":"lan"})");
    // Copied byte for byte; the registry is not written.
    EXPECT_EQ(read_text(user.local_app_data() / "Ostrane" / "config.json"), shipped);
    EXPECT_FALSE(std::filesystem::exists(user.root() / "config" / "ostrane"));

    // From now on the settings file wins over the shipped one.
    write_text(install.app() / "config.json", R"({"language":"it"})");
    // The settings file created on first start now exists, so the changed shipped file (it) is
    // ignored and the language stays en.
    const auto again = install.run("load");
    EXPECT_EQ(result_of(again)["language"], "en");
}

// The shipped file is found but holds a number for language, so it is rejected and a default
// settings file with fr is created instead.
TEST(SettingsInstall, UnusableShippedFileGivesDefaults) {
    Install install;
    std::filesystem::create_directories(install.app() / "resources" / "config");
    write_text(install.app() / "resources" / "config" / "config.json", R"({"language":1})");
    IsolatedUser user;
    const auto r = install.run("load");
    EXPECT_NE(r.out.find("[Config] Config bundle trouvee: "), std::string::npos);
    EXPECT_NE(r.out.find("[Config] Aucun config.json, creation du defaut (fr)\n"), std::string::npos);
    EXPECT_EQ(result_of(r)["language"], "fr");
}
