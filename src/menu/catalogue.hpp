#pragma once
// The complete menu catalogue as constant data: every menu of the bar with its
// entries, and the French and English label tables. Construction and dispatch
// walk these tables; nothing else spells out a menu.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "shell/menu_bar.hpp"

namespace ostrane::menu {

enum class EntryKind { Item, Separator, NativeEdit, Submenu };

struct CatalogueMenu;

struct CatalogueEntry {
    EntryKind kind = EntryKind::Separator;
    std::string_view id;         // Item: the menu id
    std::string_view label_key;  // Item: the key of its label (usually its id)
    NativeEditItem edit = NativeEditItem::Cut;
    const CatalogueMenu* submenu = nullptr;
};

struct CatalogueMenu {
    std::string_view label_key;
    std::span<const CatalogueEntry> entries;
};

struct TopLevelMenu {
    CatalogueMenu menu;
    // Edition features of which the menu needs one, asked in this order; none
    // means the menu is always there.
    std::array<std::string_view, 2> needs_any_feature;
};

struct Label {
    std::string_view key;
    std::string_view text;
};

// The top-level menus in bar order.
std::span<const TopLevelMenu> catalogue();

std::span<const Label> french_labels();
std::span<const Label> english_labels();

// English for exactly "en"; every other code, region and case variants
// included, gets French.
std::span<const Label> label_table(std::string_view language);

// The label of a key in the language's table, or the key itself when the table
// lacks it.
std::string menu_label(std::string_view key, std::string_view language);

}  // namespace ostrane::menu
