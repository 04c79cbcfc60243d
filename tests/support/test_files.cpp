// File helpers of the tests, the same on every system.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.hpp"

namespace ostrane::testing {

// Binary mode with trunc writes the content byte for byte, with no newline translation, over any
// existing file; a path that cannot be opened throws, naming the path.
void write_text(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        const auto name = path.u8string();
        throw std::runtime_error("cannot write " + std::string(name.begin(), name.end()));
    }
    out << content;
}

// A missing or unreadable file gives an empty string rather than an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace ostrane::testing
