/*
 * Checks the shape of the static menu catalogue and its two label tables. The catalogue is a list
 * of top-level menus, each a CatalogueMenu whose entries are items, separators, native edit
 * entries or submenus; the helpers here walk it recursively. menu_label maps a label key to French
 * or English text, choosing English only for the exact "en" and returning unknown keys unchanged.
 * The tests pin the counts: fifteen top-level menus, seventeen menus in all, 119 items and 136
 * label keys.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "menu/catalogue.hpp"
#include "shell/utf8.hpp"

using namespace ostrane;
using namespace ostrane::menu;

namespace {

// Every menu of the catalogue, top-level and nested, with its parent's key.
void each_menu(const std::function<void(const CatalogueMenu&, std::string_view parent)>& visit) {
    // walk is held in a std::function so the lambda can call itself. It visits each menu before
    // its submenus, depth first and in entry order, and top-level menus get an empty parent.
    std::function<void(const CatalogueMenu&, std::string_view)> walk = [&](const CatalogueMenu& menu,
                                                                            std::string_view parent) {
        visit(menu, parent);
        for (const CatalogueEntry& entry : menu.entries)
            if (entry.kind == EntryKind::Submenu) walk(*entry.submenu, menu.label_key);
    };
    for (const TopLevelMenu& top : catalogue()) walk(top.menu, {});
}

std::vector<CatalogueEntry> all_items() {
    // Copies of the item entries of every menu, in walk order.
    std::vector<CatalogueEntry> items;
    each_menu([&](const CatalogueMenu& menu, std::string_view) {
        for (const CatalogueEntry& entry : menu.entries)
            if (entry.kind == EntryKind::Item) items.push_back(entry);
    });
    return items;
}

std::set<std::string_view> keys_of(std::span<const Label> table) {
    std::set<std::string_view> keys;
    // A repeated key in a table is reported as a test failure, and the set is still returned.
    for (const Label& label : table) EXPECT_TRUE(keys.insert(label.key).second) << "repeated key " << label.key;
    return keys;
}

const CatalogueEntry* find_item(std::string_view id) {
    // Built once on the first call and kept in a static, so returned pointers stay valid across
    // calls.
    static const std::vector<CatalogueEntry> items = all_items();
    for (const CatalogueEntry& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

}  // namespace

TEST(MenuCatalogue, ItemIdsAreUniqueLowerCaseWords) {
    const auto items = all_items();
    EXPECT_EQ(items.size(), 119u);
    std::set<std::string_view> ids;
    // Lower-case letters and digits in words joined by single underscores, with no leading,
    // trailing or doubled underscore.
    const std::regex shape("[a-z0-9]+(_[a-z0-9]+)*");
    for (const CatalogueEntry& item : items) {
        EXPECT_TRUE(ids.insert(item.id).second) << "repeated id " << item.id;
        EXPECT_TRUE(std::regex_match(std::string(item.id), shape)) << item.id;
    }
}

TEST(MenuCatalogue, FifteenTopLevelMenusAndTwoNestedOnes) {
    EXPECT_EQ(catalogue().size(), 15u);
    EXPECT_EQ(catalogue().front().menu.label_key, "menu_file");
    EXPECT_EQ(catalogue().back().menu.label_key, "menu_help");
    std::vector<std::pair<std::string_view, std::string_view>> nested;
    each_menu([&](const CatalogueMenu& menu, std::string_view parent) {
        if (!parent.empty()) nested.emplace_back(menu.label_key, parent);
    });
    // Only two nested menus exist, listed in walk order with their parent's key.
    const decltype(nested) expected = {{"import_data", "menu_file"}, {"workflow_templates", "menu_tressel"}};
    EXPECT_EQ(nested, expected);
}

TEST(MenuCatalogue, NoMenuIsEmptyOrStartsOrEndsWithASeparator) {
    int menus = 0;
    each_menu([&](const CatalogueMenu& menu, std::string_view) {
        ++menus;
        ASSERT_FALSE(menu.entries.empty()) << menu.label_key;
        EXPECT_NE(menu.entries.front().kind, EntryKind::Separator) << menu.label_key;
        EXPECT_NE(menu.entries.back().kind, EntryKind::Separator) << menu.label_key;
    });
    // Seventeen menus: fifteen top-level plus the two nested ones.
    EXPECT_EQ(menus, 17);
}

TEST(MenuCatalogue, NativeEditItemsOnlyInEditBetweenSeparators) {
    each_menu([&](const CatalogueMenu& menu, std::string_view) {
        std::vector<EntryKind> kinds;
        std::vector<NativeEditItem> edits;
        for (const CatalogueEntry& entry : menu.entries) {
            kinds.push_back(entry.kind);
            if (entry.kind == EntryKind::NativeEdit) edits.push_back(entry.edit);
        }
        // Native edit entries must appear nowhere outside menu_edit.
        if (menu.label_key != "menu_edit") {
            EXPECT_TRUE(edits.empty()) << menu.label_key;
            return;
        }
        using enum EntryKind;
        // The Edit menu has two items, a separator, the four native entries, a separator and one
        // item.
        const std::vector<EntryKind> expected_kinds = {Item, Item, Separator, NativeEdit, NativeEdit,
                                                       NativeEdit, NativeEdit, Separator, Item};
        EXPECT_EQ(kinds, expected_kinds);
        const std::vector<NativeEditItem> expected_edits = {NativeEditItem::Cut, NativeEditItem::Copy,
                                                            NativeEditItem::Paste, NativeEditItem::SelectAll};
        EXPECT_EQ(edits, expected_edits);
    });
}

TEST(MenuCatalogue, ItemsWhoseLabelKeyIsNotTheirId) {
    std::set<std::pair<std::string_view, std::string_view>> renamed;
    for (const CatalogueEntry& item : all_items())
        if (item.label_key != item.id) renamed.emplace(item.id, item.label_key);
    // Exactly six items use a label key that differs from their id.
    const decltype(renamed) expected = {
        {"import_csv", "from_csv"},           {"import_excel", "from_excel"}, {"import_instrument", "from_instrument"},
        {"import_database", "from_database"}, {"export", "export_results"},   {"tressel", "ostrane_tressel"},
    };
    EXPECT_EQ(renamed, expected);
}

TEST(MenuCatalogue, BothLabelTablesHoldExactlyTheKeysInUse) {
    std::set<std::string_view> used;
    int menu_keys = 0;
    each_menu([&](const CatalogueMenu& menu, std::string_view) {
        ++menu_keys;
        // Every insertion must succeed, so menu keys and item label keys are all distinct and no
        // item key equals a menu key.
        EXPECT_TRUE(used.insert(menu.label_key).second) << menu.label_key;
    });
    for (const CatalogueEntry& item : all_items()) EXPECT_TRUE(used.insert(item.label_key).second) << item.label_key;
    EXPECT_EQ(menu_keys, 17);
    // 17 menu keys plus 119 item keys gives 136.
    EXPECT_EQ(used.size(), 136u);

    // Each table holds exactly the keys in use, each with non-empty, valid UTF-8 text.
    for (auto table : {french_labels(), english_labels()}) {
        EXPECT_EQ(table.size(), 136u);
        EXPECT_EQ(keys_of(table), used);
        for (const Label& label : table) {
            EXPECT_FALSE(label.text.empty()) << label.key;
            EXPECT_TRUE(is_valid_utf8(label.text)) << label.key;
        }
    }
}

TEST(MenuCatalogue, LiteralRows) {
    // find_item looks up by item id, while menu_label takes a label key, so import_database's text
    // is asked for as "from_database".
    ASSERT_NE(find_item("import_database"), nullptr);
    EXPECT_EQ(find_item("import_database")->label_key, "from_database");
    ASSERT_NE(find_item("template_custom"), nullptr);
    EXPECT_EQ(menu_label("template_custom", "fr"), "Workflow personnalisé...");
    EXPECT_EQ(menu_label("template_custom", "en"), "Custom workflow...");
    EXPECT_EQ(menu_label("from_database", "fr"), "Depuis base de données");
    EXPECT_EQ(menu_label("duplicate_tab", "fr"), "Dupliquer l'onglet actif");
    EXPECT_EQ(menu_label("about", "fr"), "À propos d'Ostrane");
    EXPECT_EQ(menu_label("menu_ostx_certs", "en"), "Certificates");
    // Two items may share a label; their ids differ.
    EXPECT_EQ(menu_label("save_as", "en"), menu_label("save_workflow_as", "en"));
    EXPECT_EQ(menu_label("import_georem_crm", "fr"), menu_label("import_georem_crm", "en"));
}

// Any language other than the exact "en" gives French, including "de" and "en" followed by a
// space.
TEST(MenuLabel, OnlyExactlyEnGivesEnglish) {
    struct Case {
        const char* language;
        const char* file;
        const char* edit;
    };
    const Case cases[] = {
        {"en", "File", "Edit"},          {"fr", "Fichier", "Édition"},    {"", "Fichier", "Édition"},
        {"EN", "Fichier", "Édition"},    {"en-US", "Fichier", "Édition"}, {"en ", "Fichier", "Édition"},
        {"de", "Fichier", "Édition"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu_label("menu_file", c.language), c.file) << '"' << c.language << '"';
        EXPECT_EQ(menu_label("menu_edit", c.language), c.edit) << '"' << c.language << '"';
    }
}

// An unknown key comes back unchanged in either language, and the empty key gives the empty
// string.
TEST(MenuLabel, UnknownKeyShowsTheKeyItself) {
    EXPECT_EQ(menu_label("no_such_key", "en"), "no_such_key");
    EXPECT_EQ(menu_label("no_such_key", "fr"), "no_such_key");
    EXPECT_EQ(menu_label("", "fr"), "");
    // Label keys are case-sensitive.
    EXPECT_EQ(menu_label("MENU_FILE", "en"), "MENU_FILE");
}
