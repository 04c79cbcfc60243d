#pragma once
// The page API on the windowing toolkit: native dialogs parented to the calling
// window, the system's URL handler, desktop notifications and the shell's windows.
#include <string>

#include "page_api/page_api.hpp"
#include "shell/json.hpp"
#include "ui/webkit_view.hpp"

namespace ostrane::ui {

class WxShell;

// Runs the API call on the event loop, then answers the calling page (a page
// that has gone meanwhile drops the answer). The caller has already checked
// that the page may ask.
void route_page_api(WxShell& shell, const std::string& label, const webkit::Reply& reply, const std::string& name,
                    const Json& args);

}  // namespace ostrane::ui
