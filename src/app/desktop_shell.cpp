#include "app/desktop_shell.hpp"

#include <cstdlib>

#include "app/boot_trace.hpp"
#include "app/framework_config.hpp"
#include "app/window_setup.hpp"
#include "backend/shutdown.hpp"
#include "commands/bridge.hpp"
#include "menu/dispatch.hpp"
#include "menu/menu_bar_builder.hpp"
#include "settings/config_store.hpp"
#include "shell/log.hpp"

namespace ostrane {

void on_window_event(AppState& state, Window& window, const WindowEvent& event) {
    const std::string label = window.label();
    // The splash window is the only one on screen until the hand-over, and the one
    // that shows a start error: a user closing it means quitting, or the shell
    // (and its backend) would go on running invisibly. The supervisor's own
    // closing at hand-over is no close request.
    if (label == app_config::kSplashLabel && event.kind == WindowEventKind::CloseRequested) {
        backend::shutdown_and_exit(state);
    }
    backend::handle_window_event(state, label, event);
}

int run_desktop_shell(Framework& framework) {
    boot_trace::start(boot_trace::Clock::now());
    boot_trace::reset();
    boot_trace::mark("boot_trace_init");
    boot_trace::mark("before_load_config");
    const AppConfig config = load_config();
    boot_trace::mark("after_load_config");
    log::out("[Startup] Language: " + config.language);
    MenuBar menu_bar = menu::build_menu_bar(config.language);

    Application& app = framework.application();
    ShellCallbacks callbacks;
    callbacks.on_command = [&app](const CommandRequest& request) { return handle_command(request, app.state()); };
    callbacks.on_menu = [&app](Window& window, std::string_view id) {
        menu::handle_menu_event(window, id, app.state());
    };
    callbacks.on_window_event = [&app](Window& window, const WindowEvent& event) {
        on_window_event(app.state(), window, event);
    };
    callbacks.setup = [](Application& application) { return setup_windows(application); };

    if (auto built = framework.build(std::move(menu_bar), std::move(callbacks)); !built) {
        log::err("error while running vireo application: " + built.error());
        std::exit(1);
    }
    return framework.run();
}

}  // namespace ostrane
