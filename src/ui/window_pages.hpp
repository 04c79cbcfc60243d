#pragma once
// Which pages a page may open in a further window: an embedded page (by name or
// under the page scheme), or a page from host localhost over http(s).
#include <string_view>

namespace ostrane::ui {

bool window_page_allowed(std::string_view url);

}  // namespace ostrane::ui
