#pragma once
// Turns a click on a menu item into a log line and a script in the clicked
// window's page; Quit alone is carried out by the shell.
#include <functional>
#include <string_view>

#include "shell/app_state.hpp"
#include "shell/window.hpp"

namespace ostrane::menu {

// Called on the main thread, one click at a time. Returns without waiting for
// the script; an id without an action changes nothing and prints nothing. Quit
// stops the backend and ends the process with status 0.
void handle_menu_event(Window& window, std::string_view menu_id, AppState& state);

// The same, with the ending of the process for Quit handed in.
using QuitAction = std::function<void(AppState&)>;
void handle_menu_event(Window& window, std::string_view menu_id, AppState& state, const QuitAction& quit);

}  // namespace ostrane::menu
