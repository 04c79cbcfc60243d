#include "ui/window_pages.hpp"

#include "app/framework_config.hpp"
#include "ui/bridge_protocol.hpp"

namespace ostrane::ui {

bool window_page_allowed(std::string_view url) {
    if (url.empty()) return false;
    // A bare name is looked up among the embedded pages.
    if (url.find("://") == std::string_view::npos) return url.find(':') == std::string_view::npos;
    const auto parts = bridge::parse_url(url);
    if (!parts) return false;
    if (parts->scheme == bridge::kPageScheme) return true;
    return (parts->scheme == "http" || parts->scheme == "https") && parts->host == app_config::kCommandHost;
}

}  // namespace ostrane::ui
