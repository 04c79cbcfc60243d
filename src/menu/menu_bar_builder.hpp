#pragma once
// Builds the menu bar model for one language and one edition. The bar is built
// once at startup and never changes afterwards.
#include <functional>
#include <string_view>

#include "shell/menu_bar.hpp"

namespace ostrane::menu {

using FeatureTest = std::function<bool(std::string_view feature)>;

// Whether an edition has a feature. An edition id that the feature table does
// not know has every feature.
bool edition_has_feature(std::string_view feature, std::string_view edition_id);
// The same for the current edition (resolving its profile on first use).
bool edition_has_feature(std::string_view feature);

// The bar in the language's labels for the current edition.
MenuBar build_menu_bar(std::string_view language);
MenuBar build_menu_bar(std::string_view language, std::string_view edition_id);
// The optional menus are decided by asking has_feature, in bar order.
MenuBar build_menu_bar_with(std::string_view language, const FeatureTest& has_feature);

}  // namespace ostrane::menu
