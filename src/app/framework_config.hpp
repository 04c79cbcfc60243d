#pragma once
// The constant configuration handed to the window layer once.
#include <string_view>

#include "shell/framework.hpp"

namespace ostrane::app_config {

inline constexpr std::string_view kName = "ostrane";
inline constexpr std::string_view kVersion = "1.2.0";
inline constexpr std::string_view kIdentifier = "com.ostrane.app";
inline constexpr std::string_view kDescription = "Ostrane - Advanced Isotopic Analysis and Geographic Tracing";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http://localhost:8001; connect-src 'self' http://localhost:8001 "
    "ws://localhost:8001; font-src 'self' data:";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSplashLabel = "splashscreen";
// The only remote host whose pages may invoke commands, and only in the main window.
inline constexpr std::string_view kCommandHost = "localhost";

inline WindowSpec main_window_spec() {
    WindowSpec desc;
    desc.label = std::string(kMainLabel);
    desc.page = "index.html";
    desc.title = "Ostrane";
    desc.width = 1400;
    desc.height = 900;
    desc.visible = false;
    desc.application_menu = true;
    desc.file_drop = false;
    return desc;
}

}  // namespace ostrane::app_config
