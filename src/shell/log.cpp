/*
 * Writes one log line to standard output or error: the text and its line feed go out in a single
 * fwrite, then the stream is flushed.
 */
#include "shell/log.hpp"

#include <cstdio>
#include <string>

namespace ostrane::log {
namespace {
void write_line(std::FILE* stream, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}
}  // namespace

void out(std::string_view line) { write_line(stdout, line); }
void err(std::string_view line) { write_line(stderr, line); }

}  // namespace ostrane::log
