/*
 * Runs the application's setup step: it opens the splash window for the current edition and
 * retitles the main window if one exists. It then makes sure the shared backend slot exists,
 * generates a security token, and hands the splash window, main window, language, token, network
 * mode and slot to the startup supervisor. The slot and token are prepared before the supervisor
 * starts because it receives both. Only a splash-window failure is returned to the caller; a token
 * or supervisor failure ends the process with exit code 1.
 */
#include "app/window_setup.hpp"

#include <cstdlib>

#include "app/framework_config.hpp"
#include "app/security_token.hpp"
#include "backend/supervisor.hpp"
#include "edition/edition.hpp"
#include "settings/config_store.hpp"
#include "shell/log.hpp"

namespace ostrane {

// The id is inserted unchanged, so an edition id of "abc" gives "splash_abc.html".
std::string splash_page_name(std::string_view edition_id) {
    return "splash_" + std::string(edition_id) + ".html";
}

Status setup_windows(Application& app) {
    const EditionManifest& edition = current_edition();
    const std::string page = splash_page_name(edition.id);
    log::out("[Splash] Chargement : " + page);

    WindowSpec desc;
    desc.label = std::string(app_config::kSplashLabel);
    desc.page = page;
    desc.title = edition.display_name;
    desc.width = 500;
    desc.height = 400;
    desc.resizable = false;
    desc.decorations = false;
    desc.centered = true;
    desc.focused = true;
    desc.visible = true;
    auto splash = app.create_window(desc);
    if (!splash) return Error{splash.error()};

    auto main = app.find_window(app_config::kMainLabel);
    if (main) main->set_title(edition.display_name);

    AppState& state = app.state();
    // A slot already present in the state is kept, so anything else holding it keeps seeing the
    // same one.
    if (!state.backend_slot) state.backend_slot = std::make_shared<BackendSlot>();

    auto token = generate_security_token();
    if (!token) {
        log::err("[Security] Echec de la generation du token : " + token.error());
        std::exit(1);
    }
    log::out("[Security] Token de securite genere");
    if (!state.security_token) state.security_token = *token;

    const std::string language = load_config().language;
    const std::string network_mode = load_config().network_mode;
    auto started = backend::start_startup_supervisor(backend::make_supervisor_inputs(
        *splash, main, language, *token, network_mode, state.backend_slot));
    if (!started) {
        log::err("[Startup] Echec du demarrage du superviseur : " + started.error());
        std::exit(1);
    }
    return {};
}

}  // namespace ostrane
