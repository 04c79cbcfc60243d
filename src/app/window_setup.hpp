#pragma once
#include <string>

#include "shell/framework.hpp"

namespace ostrane {

// "splash_" + edition id + ".html".
std::string splash_page_name(std::string_view edition_id);

// The setup hook: splash window, main title, shared state, token, supervisor.
Status setup_windows(Application& app);

}  // namespace ostrane
