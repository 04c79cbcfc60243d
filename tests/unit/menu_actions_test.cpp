/*
 * Checks the table of menu actions against the menu catalogue and against the JavaScript built
 * from it. Every catalogue item id must have exactly one MenuAction. log_line and page_script turn
 * an action into its log text and the script run in the web page, and the script's shape depends
 * on the action's kind: HandlerObject, OptionalMethod, Special or Quit. The generated
 * menu_handlers_js must equal the copy committed under tools/demo-backend. When node is on PATH,
 * every script is also run against that code to see which handler it reaches.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "menu/actions.hpp"
#include "menu/catalogue.hpp"
#include "menu/page_handlers.hpp"
#include "shell/json.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using namespace ostrane::menu;

namespace {

// Collects the item ids of a menu and, recursively, of its submenus; separators and native edit
// entries add nothing. merge moves the nested set's elements into ids.
std::set<std::string_view> ids_in(const CatalogueMenu& menu) {
    std::set<std::string_view> ids;
    for (const CatalogueEntry& entry : menu.entries) {
        if (entry.kind == EntryKind::Item) ids.insert(entry.id);
        if (entry.kind == EntryKind::Submenu) ids.merge(ids_in(*entry.submenu));
    }
    return ids;
}

// An empty key takes every top-level menu; otherwise only the menus whose label_key equals it,
// e.g. "menu_user".
std::set<std::string_view> catalogue_ids(std::string_view menu_key = {}) {
    std::set<std::string_view> ids;
    for (const TopLevelMenu& top : catalogue())
        if (menu_key.empty() || top.menu.label_key == menu_key) ids.merge(ids_in(top.menu));
    return ids;
}

// Throws instead of returning null, so an unknown id fails the test with its name rather than
// dereferencing null.
const MenuAction& action(std::string_view id) {
    const MenuAction* found = find_menu_action(id);
    if (found == nullptr) throw std::runtime_error("no action " + std::string(id));
    return *found;
}

std::filesystem::path committed_handlers_js() {
    // Built from the source path that __FILE__ records, going two directories up to reach the
    // tools tree.
    return std::filesystem::path(__FILE__).parent_path() / "../../tools/demo-backend/web/menu-handlers.js";
}

// Splits PATH on ':' and returns the first directory holding an entry named node. An unset PATH or
// no match gives an empty path, which the node test turns into a skip.
std::filesystem::path find_node() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const auto candidate = std::filesystem::path(dir) / "node";
        // Empty segments are skipped because an empty dir would make the candidate the relative
        // path "node".
        if (!dir.empty() && std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

}  // namespace

TEST(MenuActions, ExactlyOneActionPerCatalogueId) {
    std::multiset<std::string_view> action_ids;
    // A multiset is used so that duplicate action ids stay visible; the set comparison alone would
    // hide them.
    for (const MenuAction& a : menu_actions()) action_ids.insert(a.id);
    const auto ids = catalogue_ids();
    // The action table has 119 rows, its id set equals the catalogue's item ids, and each id
    // occurs exactly once.
    EXPECT_EQ(menu_actions().size(), 119u);
    EXPECT_EQ(std::set<std::string_view>(action_ids.begin(), action_ids.end()), ids);
    for (std::string_view id : ids) EXPECT_EQ(action_ids.count(id), 1u) << id;
}

TEST(MenuActions, LiteralRows) {
    // The logged name need not equal the menu label: open logs "Ouvrir", while its French menu
    // label is "Ouvrir...".
    EXPECT_EQ(log_line(action("open")), "Menu: Ouvrir");
    EXPECT_EQ(page_script(action("open")), "if (window.menuHandlers) window.menuHandlers.open()");
    EXPECT_EQ(log_line(action("download_csv_template")), "Menu: Télécharger modèle CSV");
    EXPECT_EQ(page_script(action("download_csv_template")),
              "if (window.dataMenuHandlers) window.dataMenuHandlers.downloadCSVTemplate()");
    EXPECT_EQ(page_script(action("standards")),
              "if (window.standardsMenuHandlers) window.standardsMenuHandlers.openStandardsManager()");
    EXPECT_EQ(log_line(action("audit_logs")), "Menu: Audit & Logs");
    EXPECT_EQ(page_script(action("audit_logs")),
              "if (window.protectionMenuHandlers) window.protectionMenuHandlers.showAuditLogs()");
    EXPECT_EQ(log_line(action("my_profile")), "Menu: Mon Profil");
    EXPECT_EQ(page_script(action("my_profile")),
              "if (window.userMenuHandlers?.showProfile) window.userMenuHandlers.showProfile();");
    EXPECT_EQ(log_line(action("license")), "Menu: Licence d'utilisation");
    EXPECT_EQ(page_script(action("license")), "if (window.menuHandlers) window.menuHandlers.usageLicense()");
    EXPECT_EQ(log_line(action("ostx_keyring_manage")), "Menu: Carnet de clés OSTX");
    EXPECT_EQ(log_line(action("about")), "Menu: À propos");
    EXPECT_EQ(log_line(action("quit")), "Menu: Quitter");
    // Quit produces no page script at all.
    EXPECT_EQ(page_script(action("quit")), "");
}

TEST(MenuActions, EveryHandlerScriptHasItsForm) {
    const std::set<std::string_view> objects = {"menuHandlers", "standardsMenuHandlers", "protectionMenuHandlers",
                                                "dataMenuHandlers"};
    // Expected HandlerObject shape: "if (window.X) window.X.m()", with the same X twice and m
    // starting in lower case.
    const std::regex handler_form(R"(if \(window\.(\w+)\) window\.(\w+)\.([a-z][A-Za-z0-9]*)\(\))");
    // Expected OptionalMethod shape: the method itself is tested through ?. on userMenuHandlers,
    // and the call ends with ';'.
    const std::regex optional_form(
        R"(if \(window\.userMenuHandlers\?\.([a-z][A-Za-z0-9]*)\) window\.userMenuHandlers\.(\w+)\(\);)");
    const auto user_ids = catalogue_ids("menu_user");
    for (const MenuAction& a : menu_actions()) {
        const std::string script = page_script(a);
        std::smatch m;
        // Checked both ways: an action is OptionalMethod exactly when its id belongs to the User
        // menu.
        EXPECT_EQ(a.kind == ActionKind::OptionalMethod, user_ids.count(a.id) == 1) << a.id;
        if (a.kind == ActionKind::HandlerObject) {
            // ASSERT ends the test at the first script that does not match, before the empty match
            // groups are read.
            ASSERT_TRUE(std::regex_match(script, m, handler_form)) << script;
            EXPECT_EQ(m[1].str(), a.object);
            EXPECT_EQ(m[2].str(), a.object);
            EXPECT_EQ(m[3].str(), a.method);
            // The object must be one of the four known handler objects.
            EXPECT_EQ(objects.count(a.object), 1u) << a.id;
        } else if (a.kind == ActionKind::OptionalMethod) {
            ASSERT_TRUE(std::regex_match(script, m, optional_form)) << script;
            EXPECT_EQ(m[1].str(), a.method);
            EXPECT_EQ(m[2].str(), a.method);
        }
    }
}

// A Special action's script field holds the whole script, and page_script returns it unchanged.
TEST(MenuActions, SpecialScriptsAndQuit) {
    const std::map<std::string_view, std::string_view> specials = {
        {"new_project",
         "if (window.projectMenu) window.projectMenu.showNewProjectModal(); else if (window.menuHandlers) "
         "window.menuHandlers.newProject();"},
        {"close_project",
         "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.closeProject().then(() => "
         "window.projectMenu.init()); else if (window.menuHandlers) window.menuHandlers.closeProject();"},
        {"export_project",
         "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.exportProject(); else "
         "showNotification('Aucun projet actif', 'warning');"},
        {"tressel", "window.location.href = '/advanced_analysis'"},
        {"exit_tressel", "window.location.href = '/'"},
        {"preferences",
         "if (typeof window.showPreferencesModal === 'function') { window.showPreferencesModal(); } else { "
         "console.error('showPreferencesModal not found'); }"},
        {"normalization",
         "if (typeof window.showQuickNormalizationModal === 'function') { window.showQuickNormalizationModal(); } "
         "else { window.location.href = '/standardization'; }"},
        {"auto_normalize",
         "if (typeof window.showAutoNormalizationSettings === 'function') { window.showAutoNormalizationSettings(); "
         "} else { window.location.href = '/standardization'; }"},
    };
    std::map<std::string_view, std::string_view> found;
    std::vector<std::string_view> quits;
    for (const MenuAction& a : menu_actions()) {
        if (a.kind == ActionKind::Special) found.emplace(a.id, a.script);
        if (a.kind == ActionKind::Quit) quits.push_back(a.id);
    }
    // Map equality catches both a missing special and an unexpected extra one.
    EXPECT_EQ(found, specials);
    for (const auto& [id, script] : specials) EXPECT_EQ(page_script(action(id)), script);
    // quit is the only action of the Quit kind.
    EXPECT_EQ(quits, std::vector<std::string_view>{"quit"});
}

TEST(MenuActions, SpecialCalleesAreCalledBySpecialScripts) {
    // Each listed callee must appear as a call in at least one Special script, so the list cannot
    // name a function that no script calls.
    for (const PageCallee& callee : special_script_callees()) {
        // The call text is built from the callee. For example, object "projectMenu" with method
        // "showNewProjectModal" gives "projectMenu.showNewProjectModal(", and an empty object
        // gives just "method(".
        const std::string call = (callee.object.empty() ? "" : std::string(callee.object) + ".") +
                                 std::string(callee.method) + "(";
        bool called = false;
        for (const MenuAction& a : menu_actions())
            called = called || (a.kind == ActionKind::Special && a.script.find(call) != std::string_view::npos);
        EXPECT_TRUE(called) << call;
    }
}

TEST(MenuHandlersJs, CommittedFileIsUpToDate) {
    const std::string committed = ostrane::testing::read_text(committed_handlers_js());
    // Byte-for-byte comparison; the failure message names the build target that rewrites the
    // committed file.
    EXPECT_TRUE(committed == menu_handlers_js())
        << committed_handlers_js() << " is stale: build the target update_menu_handlers_js";
}

// Runs every menu script in node against the generated handlers, with fetch and
// the page stubbed, and checks which handler each one reached.
TEST(MenuHandlersJs, EveryScriptReachesItsHandler) {
    const auto node = find_node();
    // A missing node skips the test rather than failing it.
    if (node.empty()) GTEST_SKIP() << "node is not installed";
    ostrane::testing::TempDir dir;
    Json scripts = Json::object();
    for (const MenuAction& a : menu_actions())
        if (a.kind != ActionKind::Quit) scripts[std::string(a.id)] = page_script(a);
    ostrane::testing::write_text(dir / "scripts.json", scripts.dump());
    ostrane::testing::write_text(dir / "handlers.js", menu_handlers_js());
    // The runner makes window the global object and stubs location, document and fetch, with fetch
    // recording "url method body". It runs every script twice, first before handlers.js is
    // evaluated and then after. Before each script it resets the calls and href. Indirect eval
    // runs each script in global scope, and any exception is kept as its error name.
    ostrane::testing::write_text(dir / "run.js", R"js(
const fs = require('fs');
const calls = [];
globalThis.window = globalThis;
globalThis.location = {href: ''};
globalThis.document = {getElementById: () => null};
globalThis.fetch = (url, init) => { calls.push(url + ' ' + init.method + ' ' + init.body); return Promise.resolve(); };
const scripts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const run = () => {
  const out = {};
  for (const [id, script] of Object.entries(scripts)) {
    calls.length = 0;
    window.location.href = '';
    let error = '';
    try { (0, eval)(script); } catch (e) { error = e.name; }
    out[id] = {calls: [...calls], href: window.location.href, error};
  }
  return out;
};
const without = run();
(0, eval)(fs.readFileSync(process.argv[3], 'utf8'));
console.log(JSON.stringify({without, with: run()}));
)js");
    const auto result = ostrane::testing::run_program(node, {(dir / "run.js").string(), (dir / "scripts.json").string(),
                                                    (dir / "handlers.js").string()});
    // A non-zero exit shows node's stderr.
    ASSERT_EQ(result.status, 0) << result.err;
    const Json runs = Json::parse(result.out);

    // With the generated handlers, reaching a handler posts a record. For example,
    // recorded("showNotification") gives "/demo/record POST {"menu":"showNotification"}".
    const auto recorded = [](std::string_view name) {
        return "/demo/record POST " + Json{{"menu", name}}.dump();
    };
    // With handlers loaded, projectMenu exists but hasProject is falsy, so close_project and
    // export_project take their else branches.
    std::map<std::string_view, std::string> reached = {
        {"new_project", recorded("projectMenu.showNewProjectModal")},
        {"close_project", recorded("menuHandlers.closeProject")},
        {"export_project", recorded("showNotification")},
        {"preferences", recorded("showPreferencesModal")},
        {"normalization", recorded("showQuickNormalizationModal")},
        {"auto_normalize", recorded("showAutoNormalizationSettings")},
    };
    // Each handler and optional action must be recorded under its object and method. emplace
    // leaves the special rows already in the map unchanged.
    for (const MenuAction& a : menu_actions())
        if (a.kind == ActionKind::HandlerObject || a.kind == ActionKind::OptionalMethod)
            reached.emplace(a.id, recorded(std::string(a.object) + "." + std::string(a.method)));

    for (const MenuAction& a : menu_actions()) {
        if (a.kind == ActionKind::Quit) continue;
        const std::string id(a.id);
        const Json& with = runs["with"][id];
        const Json& without = runs["without"][id];
        EXPECT_EQ(with["error"], "") << id;
        // tressel and exit_tressel record nothing; their href is checked after the loop.
        if (reached.count(a.id) != 0) {
            EXPECT_EQ(with["calls"], Json::array({reached[a.id]})) << id;
            EXPECT_EQ(with["href"], "") << id;
        }
        // Without the web interface's objects every script but one does nothing;
        // export_project calls showNotification without a test.
        EXPECT_EQ(without["calls"], Json::array()) << id;
        EXPECT_EQ(without["error"], id == "export_project" ? "ReferenceError" : "") << id;
    }
    // These two set href directly. normalization and auto_normalize navigate only when their modal
    // functions are missing.
    EXPECT_EQ(runs["with"]["tressel"]["href"], "/advanced_analysis");
    EXPECT_EQ(runs["with"]["exit_tressel"]["href"], "/");
    EXPECT_EQ(runs["without"]["normalization"]["href"], "/standardization");
    EXPECT_EQ(runs["without"]["auto_normalize"]["href"], "/standardization");
}
