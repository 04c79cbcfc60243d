/*
 * Turns the menu-bar model into a wxMenuBar and maps the toolkit's integer ids for custom items
 * back to their string ids. Each build clears the id table, then numbers custom items from
 * kFirstId in depth-first order. A native id minus kFirstId is therefore the item's index in ids_,
 * which item_id reverses. Standard edit items use the toolkit's stock ids and are not recorded.
 */
#include "ui/native_menu.hpp"

#include <wx/menu.h>

#include <type_traits>

namespace ostrane::ui {
namespace {

// Starting above wxID_HIGHEST keeps custom ids apart from the stock ids used for edit items.
constexpr int kFirstId = wxID_HIGHEST + 1;

// A plain "&" in a label would be taken for a mnemonic marker.
wxString native_label(const std::string& label) {
    wxString text = wxString::FromUTF8(label);
    text.Replace("&", "&&");
    return text;
}

int native_edit_id(NativeEditItem item) {
    switch (item) {
        case NativeEditItem::Cut: return wxID_CUT;
        case NativeEditItem::Copy: return wxID_COPY;
        case NativeEditItem::Paste: return wxID_PASTE;
        case NativeEditItem::SelectAll: return wxID_SELECTALL;
    }
    return wxID_ANY;
}

wxMenu* build_menu(const Menu& model, std::vector<std::string>& ids) {
    auto* menu = new wxMenu;
    for (const MenuEntry& entry : model.entries) {
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, MenuItem>) {
                    // Example: with three items already numbered, the next item gets kFirstId + 3
                    // and its string id is stored at ids[3].
                    const int id = kFirstId + static_cast<int>(ids.size());
                    ids.push_back(e.id);
                    menu->Append(id, native_label(e.label))->Enable(e.enabled);
                } else if constexpr (std::is_same_v<T, MenuSeparator>) {
                    menu->AppendSeparator();
                } else if constexpr (std::is_same_v<T, NativeEditItem>) {
                    menu->Append(native_edit_id(e));
                } else {
                    // Submenus fill the same ids vector, so their items carry on the numbering of
                    // the enclosing menu.
                    menu->AppendSubMenu(build_menu(e.menu, ids), native_label(e.menu.label))->Enable(e.menu.enabled);
                }
            },
            entry);
    }
    return menu;
}

}  // namespace

wxMenuBar* NativeMenu::build(const MenuBar& model) {
    // The old table is dropped before numbering starts again at kFirstId, so ids from an earlier
    // bar no longer resolve.
    ids_.clear();
    auto* bar = new wxMenuBar;
    for (const Menu& menu : model.menus) {
        // Every menu of the bar is enabled: the toolkit cannot disable a top-level
        // menu before the bar is attached to its frame.
        bar->Append(build_menu(menu, ids_), native_label(menu.label));
    }
    return bar;
}

std::optional<std::string> NativeMenu::item_id(int native_id) const {
    // Ids below kFirstId, such as the stock edit ids, and ids past the last recorded item give
    // nothing.
    const int index = native_id - kFirstId;
    if (index < 0 || index >= static_cast<int>(ids_.size())) return std::nullopt;
    return ids_[static_cast<std::size_t>(index)];
}

}  // namespace ostrane::ui
