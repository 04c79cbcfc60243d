// The splash page in the real shell: the edition's own page, the language the
// settings give, and the status texts of the start, as the user reads them.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// The splash window: 500 x 400, centred on the 1600 x 1000 screen.
std::string splash_text(const XServer& x) { return read_screen_text(x, 550, 300, 500, 400); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SplashE2E, BuiltInEditionInFrenchShowsTheStartStatus) {
    XServer x;
    Installation install;
    ShellRun run(install, x, {{"OSTRANE_DEMO_HEALTH_DELAY_MS", "20000"}});
    ASSERT_TRUE(wait_until([&] { return contains(run.boot_log(), "still_waiting attempt=4"); }, 60s)) << run.err();
    std::string text;
    wait_until([&] {
        text = splash_text(x);
        return contains(text, "/40)") && contains(text, "CHARGEMENT");
    }, 10s);
    screenshot(x, "e2e-splash-ostrane-fr");
    EXPECT_TRUE(contains(text, "serveur")) << text;  // "Démarrage du serveur... (n/40)"
    EXPECT_TRUE(contains(text, "/40)")) << text;
    EXPECT_TRUE(contains(text, "CHARGEMENT")) << text;  // the page's own texts follow "set-language" fr
    EXPECT_TRUE(contains(text, "Ostrane")) << text;
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane"});
}

TEST(SplashE2E, OtherEditionInEnglishShowsItsOwnPage) {
    XServer x;
    Installation install;
    install.write_edition(R"({"id":"dunmore","display_name":"Dunmore"})");
    ShellRun run(install, x, {{"OSTRANE_DEMO_HEALTH_DELAY_MS", "20000"}}, [](const std::filesystem::path& user) {
        std::filesystem::create_directories(user / "local" / "Ostrane");
        ostrane::testing::write_text(user / "local" / "Ostrane" / "config.json", R"({"language":"en"})");
    });
    ASSERT_TRUE(wait_until([&] { return contains(run.boot_log(), "still_waiting attempt=4"); }, 60s)) << run.err();
    EXPECT_NE(run.out().find("[Splash] Chargement : splash_dunmore.html\n"), std::string::npos);
    std::string text;
    wait_until([&] {
        text = splash_text(x);
        return contains(text, "/40)") && contains(text, "LOADING");
    }, 10s);
    screenshot(x, "e2e-splash-dunmore-en");
    EXPECT_TRUE(contains(text, "Dunmore")) << text;
    EXPECT_TRUE(contains(text, "LOADING")) << text;  // "set-language" en reached the page
    EXPECT_TRUE(contains(text, "/40)")) << text;     // the status texts stay French
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Dunmore"});
}
