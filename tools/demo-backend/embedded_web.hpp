#pragma once
// The demo web interface, compiled into the binary.
#include <span>
#include <string_view>

namespace demo {

struct EmbeddedFile {
    std::string_view name;  // relative to web/, e.g. "index.html"
    std::string_view content;
};

std::span<const EmbeddedFile> embedded_web_files();

}  // namespace demo
