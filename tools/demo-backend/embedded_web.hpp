#pragma once
// The demo web interface, compiled into the binary.
#include <string_view>
#include <vector>

struct EmbeddedFile {
    std::string_view path;  // "/index.html"
    std::string_view content;
};

const std::vector<EmbeddedFile>& embedded_web_files();
