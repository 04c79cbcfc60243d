#pragma once
#include "shell/framework.hpp"

namespace ostrane {

// The process entry: the fixed startup order, then the event loop. Returns the
// process status when the loop ends; a failure to build the application ends
// the process with a fatal error.
int run_desktop_shell(Framework& framework);

// The window-event handler given to the window layer.
void on_window_event(AppState& state, Window& window, const WindowEvent& event);

}  // namespace ostrane
