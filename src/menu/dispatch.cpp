#include "menu/dispatch.hpp"

#include "backend/shutdown.hpp"
#include "menu/actions.hpp"
#include "shell/log.hpp"

namespace ostrane::menu {

void handle_menu_event(Window& window, std::string_view menu_id, AppState& state, const QuitAction& quit) {
    const MenuAction* action = find_menu_action(menu_id);
    if (action == nullptr) return;
    log::out(log_line(*action));
    if (action->kind == ActionKind::Quit) {
        // Ending without the shutdown sequence would leave the backend running,
        // holding the port with a token that the next start cannot know.
        quit(state);
        return;
    }
    window.eval(page_script(*action));
}

void handle_menu_event(Window& window, std::string_view menu_id, AppState& state) {
    handle_menu_event(window, menu_id, state, [](AppState& s) { backend::shutdown_and_exit(s); });
}

}  // namespace ostrane::menu
