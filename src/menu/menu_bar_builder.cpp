/*
 * Builds the menu bar model from the catalogue for one language. Each top-level catalogue menu is
 * kept or dropped by asking a feature test, and each kept menu is converted recursively into Menu
 * entries whose labels are looked up for the language. Whether an edition has a feature comes from
 * a fixed table: one row per edition, with one flag per entry of kFeatures. The two build_menu_bar
 * overloads bind the test to a given edition id or to the current edition, then hand it to
 * build_menu_bar_with.
 */
#include "menu/menu_bar_builder.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "edition/edition.hpp"
#include "menu/catalogue.hpp"

namespace ostrane::menu {
namespace {

constexpr std::array<std::string_view, 6> kFeatures = {
    "tressel_basic", "simulation_3d_basic", "multi_user", "aes_db_encryption", "ostx_signing", "ostx_verify",
};

struct EditionFeatures {
    std::string_view edition_id;
    // has[i] answers for kFeatures[i]; for example the "brisken" row has has[1] == no, so that
    // edition lacks "simulation_3d_basic".
    std::array<bool, kFeatures.size()> has;  // in the order of kFeatures
};

constexpr bool yes = true;
constexpr bool no = false;

constexpr EditionFeatures kEditionFeatures[] = {
    {"ostrane", {yes, yes, yes, yes, yes, yes}},
    {"ostrane_essential", {no, no, no, no, yes, yes}},
    {"dunmore", {no, no, yes, yes, yes, yes}},
    {"halvek", {no, no, yes, yes, yes, yes}},
    {"brisken", {yes, no, no, yes, yes, yes}},
    {"quillon", {no, no, yes, yes, yes, yes}},
    {"tavisel", {yes, yes, yes, yes, yes, yes}},
};

// Item ids are copied into owned strings, and labels are resolved for the language; a Submenu
// entry recurses, so the depth of the result follows the catalogue's nesting.
Menu build_menu(const CatalogueMenu& source, std::string_view language) {
    Menu menu{menu_label(source.label_key, language), true, {}};
    menu.entries.reserve(source.entries.size());
    for (const CatalogueEntry& entry : source.entries) {
        switch (entry.kind) {
            case EntryKind::Item:
                menu.entries.emplace_back(MenuItem{std::string(entry.id), menu_label(entry.label_key, language), true});
                break;
            case EntryKind::Separator:
                menu.entries.emplace_back(MenuSeparator{});
                break;
            case EntryKind::NativeEdit:
                menu.entries.emplace_back(entry.edit);
                break;
            case EntryKind::Submenu:
                menu.entries.emplace_back(Submenu{build_menu(*entry.submenu, language)});
                break;
        }
    }
    return menu;
}

// Asks for the features in order and stops at the first one the edition has,
// so that a later feature is asked only when the earlier ones are missing.
bool is_present(const TopLevelMenu& top, const FeatureTest& has_feature) {
    // Stays true only when the list is empty or holds only empty names, so such a menu is always
    // kept without calling the test.
    bool always = true;
    for (std::string_view feature : top.needs_any_feature) {
        if (feature.empty()) continue;
        always = false;
        if (has_feature(feature)) return true;
    }
    return always;
}

}  // namespace

bool edition_has_feature(std::string_view feature, std::string_view edition_id) {
    const auto* row = std::find_if(std::begin(kEditionFeatures), std::end(kEditionFeatures),
                                   [&](const EditionFeatures& r) { return r.edition_id == edition_id; });
    // An edition id missing from the table has every feature, even names absent from kFeatures. A
    // known edition asked for a name not in kFeatures gets false, e.g. ("unknown_feature",
    // "ostrane") is false.
    if (row == std::end(kEditionFeatures)) return true;
    const auto* name = std::find(kFeatures.begin(), kFeatures.end(), feature);
    return name != kFeatures.end() && row->has[static_cast<std::size_t>(name - kFeatures.begin())];
}

bool edition_has_feature(std::string_view feature) { return edition_has_feature(feature, current_edition().id); }

MenuBar build_menu_bar_with(std::string_view language, const FeatureTest& has_feature) {
    MenuBar bar;
    for (const TopLevelMenu& top : catalogue()) {
        if (is_present(top, has_feature)) bar.menus.push_back(build_menu(top.menu, language));
    }
    return bar;
}

MenuBar build_menu_bar(std::string_view language, std::string_view edition_id) {
    return build_menu_bar_with(language,
                               [edition_id](std::string_view feature) { return edition_has_feature(feature, edition_id); });
}

MenuBar build_menu_bar(std::string_view language) {
    return build_menu_bar_with(language, [](std::string_view feature) { return edition_has_feature(feature); });
}

}  // namespace ostrane::menu
