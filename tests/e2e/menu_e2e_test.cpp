// The native menu bar as a user drives it from the keyboard: F10 opens the
// first menu, arrows move, Return activates.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// The page with its handlers has loaded and the main window is on screen: the
// page loads during the hand-over's pause, before the window is shown.
bool ready(const ShellRun& run) {
    const auto records = run.records();
    return find_request(records, "GET", "/menu-handlers.js") != nullptr &&
           run.boot_log().find("fastapi_thread: main_window_shown") != std::string::npos;
}

bool menu_recorded(const ShellRun& run, const std::string& name) {
    for (const auto& r : run.records())
        if (r.value("event", "") == "record" && r["data"].value("menu", "") == name) return true;
    return false;
}

std::vector<std::string> rights(int n) { return std::vector<std::string>(static_cast<std::size_t>(n), "Right"); }

}  // namespace

TEST(MenuE2E, ItemsReachTheWebInterfaceAndQuitStopsTheBackend) {
    XServer x;
    Installation install;
    ShellRun run(install, x);
    ASSERT_TRUE(wait_until([&] { return ready(run); }, 60s)) << run.err();
    std::this_thread::sleep_for(1500ms);

    // File > Open: a handler-object item. The open File menu, in French, is kept.
    ASSERT_TRUE(type_keys(x, "Ostrane", {"F10"}));
    std::this_thread::sleep_for(500ms);
    screenshot(x, "e2e-menu-file-fr");
    ASSERT_TRUE(type_keys(x, "Ostrane", {"Down", "Down", "Return"}, /*focus=*/false));
    EXPECT_TRUE(wait_until([&] { return menu_recorded(run, "menuHandlers.open"); }, 10s));

    // User > My profile (the twelfth menu of the full bar): an optional method.
    auto keys = rights(11);
    keys.insert(keys.begin(), "F10");
    keys.insert(keys.end(), {"Down", "Return"});
    ASSERT_TRUE(type_keys(x, "Ostrane", keys));
    EXPECT_TRUE(wait_until([&] { return menu_recorded(run, "userMenuHandlers.showProfile"); }, 10s));

    // Tressel > Ostrane Tressel: a special script that navigates.
    ASSERT_TRUE(type_keys(x, "Ostrane", {"F10", "Right", "Down", "Return"}));
    EXPECT_TRUE(wait_until([&] { auto r = run.records(); return find_request(r, "GET", "/advanced_analysis") != nullptr; },
                           10s));

    const std::string out = run.out();
    EXPECT_NE(out.find("Menu: Ouvrir\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Menu: Mon Profil\n"), std::string::npos);
    EXPECT_NE(out.find("Menu: Ostrane Tressel\n"), std::string::npos);

    // File > Quit (Up from the top wraps to the last item).
    ASSERT_TRUE(type_keys(x, "Ostrane", {"F10", "Up", "Return"}));
    const auto status = run.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << run.out();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(run.out().find("Menu: Quitter\n[App] Fermeture demandée - arrêt du backend...\n"), std::string::npos)
        << run.out();
    const auto records = run.records();
    const Json* shutdown = find_request(records, "POST", "/api/shutdown");
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ((*shutdown)["source"], "vireo-close");
    EXPECT_TRUE(wait_until([&] { return processes_running(install.backend()).empty(); }, 2s));
}

TEST(MenuE2E, EssentialEditionInEnglishShowsItsOwnBar) {
    XServer x;
    Installation install;
    install.write_edition(R"({"id":"ostrane_essential","display_name":"Ostrane Essential"})");
    ShellRun run(install, x, {}, [](const std::filesystem::path& user) {
        std::filesystem::create_directories(user / "local" / "Ostrane");
        ostrane::testing::write_text(user / "local" / "Ostrane" / "config.json", R"({"language":"en"})");
    });
    ASSERT_TRUE(wait_until([&] { return ready(run); }, 60s)) << run.err();
    EXPECT_NE(run.out().find("[Startup] Language: en\n"), std::string::npos);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(visible_windows(x), std::vector<std::string>{"Ostrane Essential"});
    screenshot(x, "e2e-menubar-essential-en");

    // Ten menus: the ninth is Certificates (the full bar has Standards there),
    // and one more step wraps to File.
    auto keys = rights(8);
    keys.insert(keys.begin(), "F10");
    keys.insert(keys.end(), {"Down", "Return"});
    ASSERT_TRUE(type_keys(x, "Ostrane Essential", keys));
    keys = rights(10);
    keys.insert(keys.begin(), "F10");
    keys.insert(keys.end(), {"Down", "Down", "Return"});
    ASSERT_TRUE(type_keys(x, "Ostrane Essential", keys));
    EXPECT_TRUE(wait_until([&] { return menu_recorded(run, "menuHandlers.open"); }, 10s));
    const std::string out = run.out();
    EXPECT_NE(out.find("Menu: Vérifier fichier .ostx\n"), std::string::npos) << out;
}
