#pragma once
// Toolkit-neutral model of the native menu bar. The menu subsystem builds it;
// the window layer turns it into the toolkit's own bar.
#include <string>
#include <variant>
#include <vector>

namespace ostrane {

enum class NativeEditItem { Cut, Copy, Paste, SelectAll };

struct Menu;

struct MenuItem {
    std::string id;     // menu id, reported back on a click
    std::string label;
    bool enabled = true;
};
struct MenuSeparator {};
struct Submenu;

using MenuEntry = std::variant<MenuItem, MenuSeparator, NativeEditItem, Submenu>;

struct Menu {
    std::string label;
    bool enabled = true;
    std::vector<MenuEntry> entries;
};

struct Submenu {
    Menu menu;
};

struct MenuBar {
    std::vector<Menu> menus;
};

}  // namespace ostrane
