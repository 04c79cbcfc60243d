#pragma once
// Log lines go out whole and are flushed at once: the shell is often watched
// through a pipe, where unflushed lines would arrive late or out of order.
#include <string_view>

namespace ostrane::log {

// Writes text and a line feed to standard output.
void out(std::string_view line);
// Writes text and a line feed to standard error.
void err(std::string_view line);

}  // namespace ostrane::log
