/*
 * Tests the menu bar builder, which turns the catalogue into translated Menu values for a language
 * and an edition. Top-level menus are kept or dropped according to feature checks for the edition.
 * build_menu_bar_with takes the feature check as a predicate, and the forms without an edition use
 * the current one. picture flattens menus into text so that whole bars can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "edition/edition.hpp"
#include "menu/menu_bar_builder.hpp"

using namespace ostrane;
using namespace ostrane::menu;

namespace {

// A readable one-line picture of a menu, to compare whole bars.
std::string picture(const Menu& menu) {
    // A disabled menu or item is marked "(disabled)", and every entry ends with "|". For example,
    // an enabled "Edit" menu holding undo and a separator gives "Edit[undo=Undo|-|]".
    std::string out = menu.label + (menu.enabled ? "" : "(disabled)") + "[";
    for (const MenuEntry& entry : menu.entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
            out += item->id + "=" + item->label + (item->enabled ? "" : "(disabled)");
        } else if (std::holds_alternative<MenuSeparator>(entry)) {
            out += "-";
        } else if (const auto* edit = std::get_if<NativeEditItem>(&entry)) {
            // Native edit entries print as "native" followed by the enum's integer value.
            out += "native" + std::to_string(static_cast<int>(*edit));
        } else {
            // Any other entry is a submenu, printed as its own nested picture.
            out += picture(std::get<Submenu>(entry).menu);
        }
        out += "|";
    }
    return out + "]";
}

std::string picture(const MenuBar& bar) {
    std::string out;
    // One line per top-level menu, in bar order.
    for (const Menu& menu : bar.menus) out += picture(menu) + "\n";
    return out;
}

std::vector<std::string> top_labels(const MenuBar& bar) {
    std::vector<std::string> labels;
    for (const Menu& menu : bar.menus) labels.push_back(menu.label);
    return labels;
}

const Menu& menu_labelled(const MenuBar& bar, std::string_view label) {
    for (const Menu& menu : bar.menus)
        if (menu.label == label) return menu;
    // Throws so that a missing menu fails the test with its label.
    throw std::runtime_error("no menu " + std::string(label));
}

}  // namespace

// The full bar has fifteen menus. Brisken drops Analysis and User. The vertical editions drop
// Tressel, Analysis and Plugins, and the essential edition also drops User and Protection.
TEST(MenuBarBuilder, TopLevelMenusByEdition) {
    using Labels = std::vector<std::string>;
    const Labels all = {"File", "Tressel", "Edit",      "View",     "Analysis",     "Tools", "Plugins", "Data",
                        "Standards", "Elements", "CRM", "User", "Protection", "Certificates", "Help"};
    const Labels brisken = {"File", "Tressel", "Edit", "View", "Tools", "Plugins", "Data", "Standards", "Elements",
                            "CRM", "Protection", "Certificates", "Help"};
    const Labels vertical_full = {"File", "Edit", "View", "Tools", "Data", "Standards", "Elements", "CRM", "User",
                                  "Protection", "Certificates", "Help"};
    const Labels essential = {"File", "Edit", "View", "Tools", "Data", "Standards", "Elements", "CRM",
                              "Certificates", "Help"};
    const std::pair<const char*, const Labels*> cases[] = {
        {"ostrane", &all},          {"tavisel", &all},           {"unknown_edition", &all}, {"Ostrane", &all},
        {"brisken", &brisken},      {"dunmore", &vertical_full}, {"halvek", &vertical_full},
        {"quillon", &vertical_full}, {"ostrane_essential", &essential},
    };
    for (const auto& [edition, expected] : cases)
        EXPECT_EQ(top_labels(build_menu_bar("en", edition)), *expected) << edition;
}

// The predicate records each feature it is asked about; asked is cleared on every call so each
// bar's questions are seen alone.
TEST(MenuBarBuilder, AsksForFeaturesInBarOrder) {
    std::vector<std::string> asked;
    const auto ask = [&](bool answer) {
        asked.clear();
        return build_menu_bar_with("en", [&](std::string_view feature) {
            asked.emplace_back(feature);
            return answer;
        });
    };
    EXPECT_EQ(ask(true).menus.size(), 15u);
    // With every feature granted there are six questions, "tressel_basic" among them twice.
    EXPECT_EQ(asked, (std::vector<std::string>{"tressel_basic", "simulation_3d_basic", "tressel_basic", "multi_user",
                                               "aes_db_encryption", "ostx_signing"}));
    EXPECT_EQ(top_labels(ask(false)), (std::vector<std::string>{"File", "Edit", "View", "Tools", "Data", "Standards",
                                                                "Elements", "CRM", "Help"}));
    // Refusing everything adds a seventh question, "ostx_verify", after "ostx_signing".
    // Verification is therefore asked only once signing is refused, and nine menus remain.
    EXPECT_EQ(asked, (std::vector<std::string>{"tressel_basic", "simulation_3d_basic", "tressel_basic", "multi_user",
                                               "aes_db_encryption", "ostx_signing", "ostx_verify"}));
}

TEST(MenuBarBuilder, EditionFeatureRows) {
    // Known editions answer from their own feature rows.
    EXPECT_FALSE(edition_has_feature("tressel_basic", "ostrane_essential"));
    EXPECT_TRUE(edition_has_feature("ostx_verify", "ostrane_essential"));
    EXPECT_TRUE(edition_has_feature("tressel_basic", "brisken"));
    EXPECT_FALSE(edition_has_feature("multi_user", "brisken"));
    EXPECT_TRUE(edition_has_feature("simulation_3d_basic", "tavisel"));
    // An edition outside the table has every feature, named or not; a known
    // edition has only its own.
    EXPECT_TRUE(edition_has_feature("anything", "Dunmore"));
    // An empty edition id is outside the table and so has every feature.
    EXPECT_TRUE(edition_has_feature("multi_user", ""));
    EXPECT_FALSE(edition_has_feature("anything", "ostrane"));
}

TEST(MenuBarBuilder, LanguageSelectsLabelsForEveryEntry) {
    EXPECT_EQ(top_labels(build_menu_bar("en", "ostrane_essential")),
              (std::vector<std::string>{"File", "Edit", "View", "Tools", "Data", "Standards", "Elements", "CRM",
                                        "Certificates", "Help"}));
    // Only the exact "en" selects English. An empty string, upper case and a region suffix all
    // fall back to French.
    for (const char* language : {"fr", "", "EN", "en-US"}) {
        EXPECT_EQ(top_labels(build_menu_bar(language, "ostrane_essential")),
                  (std::vector<std::string>{"Fichier", "Édition", "Affichage", "Outils", "Données", "Standards",
                                            "Éléments", "CRM", "Certificats", "Aide"}))
            << '"' << language << '"';
    }
}

TEST(MenuBarBuilder, FileEditAndTresselInFull) {
    // Full French File and Edit menus, including the Import data submenu and the four native edit
    // entries.
    const MenuBar bar = build_menu_bar("fr", "ostrane");
    EXPECT_EQ(picture(menu_labelled(bar, "Fichier")),
              "Fichier[new_project=Nouveau projet|open=Ouvrir...|manage_projects=Gérer les projets...|-|"
              "close_project=Fermer le projet|-|save=Enregistrer|save_as=Enregistrer sous...|-|"
              "Importer données[import_csv=Depuis CSV|import_excel=Depuis Excel|"
              "import_instrument=Depuis instrument|import_database=Depuis base de données|]|"
              "export=Exporter résultats...|export_project=Exporter projet (.cvx)...|-|quit=Quitter|]");
    EXPECT_EQ(picture(menu_labelled(bar, "Édition")),
              "Édition[undo=Annuler|redo=Rétablir|-|native0|native1|native2|native3|-|preferences=Préférences...|]");
    const std::string tressel = picture(menu_labelled(build_menu_bar("en", "brisken"), "Tressel"));
    // rfind with position 0 is a starts-with check on the Tressel menu's picture.
    EXPECT_EQ(tressel.rfind("Tressel[tressel=Ostrane Tressel|-|new_workflow=New workflow|"
                            "Workflow templates[template_standard=Standard isotopic analysis|",
                            0),
              0u)
        << tressel;
}

TEST(MenuBarBuilder, SubmenusAndEditItemsWhateverTheEdition) {
    // Editions that lose top-level menus still keep the File submenu and the native edit entries.
    for (const char* edition : {"ostrane_essential", "dunmore", "brisken"}) {
        const MenuBar bar = build_menu_bar("en", edition);
        EXPECT_NE(picture(menu_labelled(bar, "File")).find("|Import data[import_csv=From CSV|"), std::string::npos);
        EXPECT_NE(picture(menu_labelled(bar, "Edit")).find("|native0|native1|native2|native3|"), std::string::npos);
    }
}

TEST(MenuBarBuilder, EverythingEnabled) {
    // Nothing is ever disabled: unavailable menus are dropped rather than greyed out.
    EXPECT_EQ(picture(build_menu_bar("fr", "ostrane")).find("(disabled)"), std::string::npos);
}

TEST(MenuBarBuilder, SameInputsGiveTheSameBar) {
    // Building is repeatable for the same inputs, while changing the language changes the output.
    EXPECT_EQ(picture(build_menu_bar("fr", "halvek")), picture(build_menu_bar("fr", "halvek")));
    EXPECT_NE(picture(build_menu_bar("fr", "halvek")), picture(build_menu_bar("en", "halvek")));
}

TEST(MenuBarBuilder, PublicFormUsesTheCurrentEdition) {
    // The forms without an edition argument equal passing current_edition().id explicitly.
    EXPECT_EQ(picture(build_menu_bar("en")), picture(build_menu_bar("en", current_edition().id)));
    EXPECT_EQ(edition_has_feature("multi_user"), edition_has_feature("multi_user", current_edition().id));
}
