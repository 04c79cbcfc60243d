#pragma once
// The settings, edition, token and relaunch commands.
#include <string_view>

#include "shell/app_state.hpp"
#include "shell/command.hpp"

namespace ostrane::commands {

// Stores any text as the language, unchecked; the windows keep their language
// until the next start.
CommandAnswer set_app_language(std::string_view language);
CommandAnswer get_app_language();
CommandAnswer get_security_token(const AppState& state);
CommandAnswer is_dev_mode();
CommandAnswer list_known_editions();
CommandAnswer switch_edition();
CommandAnswer current_edition_info();

// Stops the backend, starts a fresh copy of the shell and ends this process
// with status 0. Never returns, so the page gets no answer.
[[noreturn]] void relaunch_app(AppState& state);

}  // namespace ostrane::commands
