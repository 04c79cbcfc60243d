#include "commands/app_commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/shutdown.hpp"
#include "commands/messages.hpp"
#include "edition/edition.hpp"
#include "platform/relaunch.hpp"
#include "settings/config_store.hpp"
#include "shell/log.hpp"

namespace ostrane::commands {

CommandAnswer set_app_language(std::string_view language) {
    log::out(text::set_language_line(language));
    AppConfig config = load_config();
    config.language = std::string(language);
    if (auto saved = save_config(config); !saved) return Error{saved.error()};
    return Json(language);
}

CommandAnswer get_app_language() { return Json(load_config().language); }

CommandAnswer get_security_token(const AppState& state) {
    if (!state.security_token) return make_error(std::string(text::kNoSecurityToken));
    return Json(*state.security_token);
}

CommandAnswer is_dev_mode() { return Json(false); }

CommandAnswer list_known_editions() {
    Json list = Json::array();
    for (const EditionInfo& info : known_edition_infos()) list.push_back(to_json(info));
    return list;
}

CommandAnswer switch_edition() { return make_error(std::string(text::kSwitchEditionUnavailable)); }

CommandAnswer current_edition_info() { return to_json(current_edition_summary()); }

void relaunch_app(AppState& state) {
    log::out(text::kRelaunchLine);
    // The old backend goes first: it holds port 8001 and knows only the old
    // token, so the new shell's backend could neither bind the port nor be told
    // apart from it while it runs.
    backend::run_shutdown_sequence(state);
    // Nothing can be reported any more: the page that asked is going away.
    (void)platform::start_copy_of_self();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace ostrane::commands
