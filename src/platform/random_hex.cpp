/*
 * Draws bytes from the secure source, falls back to random_device if it fails, and writes each
 * byte as two lower-case hex digits.
 */
#include <cstdint>
#include <random>
#include <vector>

#include "platform/random.hpp"

namespace ostrane::platform {

std::string random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> buffer(bytes);
    if (!secure_random(buffer)) {
        std::random_device rd;
        for (auto& b : buffer) b = static_cast<std::uint8_t>(rd());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (auto b : buffer) {
        // High nibble first, so 0xA7 gives "a7".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace ostrane::platform
