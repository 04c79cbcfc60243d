#pragma once
// Reading and writing whole text files for the web interface.
#include <string_view>

#include "shell/command.hpp"

namespace ostrane::commands {

// The file's bytes, which must be valid UTF-8; kept as they are (a byte-order
// mark and CR LF included).
CommandAnswer read_text_file(std::string_view path);
// Replaces the file's content with exactly these bytes; answers null. The
// parent folder is never created.
CommandAnswer write_text_file(std::string_view path, std::string_view content);

}  // namespace ostrane::commands
