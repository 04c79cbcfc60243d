#pragma once
// The demo web interface's side of the menu: a script that defines every global
// object, method and function that the menu scripts call, each recording the
// call with the demo backend. Generated from the action table so that the two
// cannot drift apart.
#include <string>

namespace ostrane::menu {

std::string menu_handlers_js();

}  // namespace ostrane::menu
