#pragma once
// The menu-bar model as a native wxMenuBar, with the toolkit's integer ids
// mapped back to the model's string ids.
#include <optional>
#include <string>
#include <vector>

#include "shell/menu_bar.hpp"

class wxMenuBar;

namespace ostrane::ui {

class NativeMenu {
public:
    // Builds a new bar; the ids of a previous build are forgotten.
    wxMenuBar* build(const MenuBar& model);
    // The string id of a custom item, or nothing for any other id.
    std::optional<std::string> item_id(int native_id) const;

private:
    std::vector<std::string> ids_;  // index = native id - first id
};

}  // namespace ostrane::ui
