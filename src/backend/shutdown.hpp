#pragma once
// Stopping the backend when the shell ends: a polite request, termination of the
// child, and a sweep of whatever backend processes remain.
#include <chrono>
#include <string_view>

#include "shell/app_state.hpp"
#include "shell/window.hpp"

namespace ostrane::backend {

// The window-event handler: diagnostics for the main window's events, and on
// its close request the shutdown sequence and the end of the process.
void handle_window_event(AppState& state, std::string_view label, const WindowEvent& event);

// Stops the backend held in the slot and sweeps its leftovers; the slot is left
// empty. Does not end the process.
void run_shutdown_sequence(AppState& state);

// The one way the shell ends while it may own a backend: the window's close,
// Quit and relaunch all come here, so that no backend outlives the shell with a
// token that the next run no longer knows.
[[noreturn]] void shutdown_and_exit(AppState& state);

// Wall-clock time as 100-nanosecond intervals since 1 January 1601 (UTC).
unsigned long long filetime_now();

}  // namespace ostrane::backend
