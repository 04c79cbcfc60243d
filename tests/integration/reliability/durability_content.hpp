#pragma once
// The content of version N, shared by the writer and the test: large enough that
// a torn write cannot pass for a whole version.
#include <cstddef>
#include <string>

namespace ostrane::durability {

inline constexpr int kVersions = 500;

inline std::string padding(int version, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of version " + std::to_string(version) + "\n";
    return text;
}

inline std::string file_content(int version) { return "v" + std::to_string(version) + "\n" + padding(version, 1000); }
inline std::string language(int version) { return "l" + std::to_string(version); }
inline std::string network_mode(int version) { return padding(version, 40); }

}  // namespace ostrane::durability
