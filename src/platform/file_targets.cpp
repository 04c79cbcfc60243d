#include "platform/file_targets.hpp"

#include <cstdint>
#include <random>
#include <system_error>

#include "platform/random.hpp"

namespace ostrane::platform {

std::filesystem::path final_link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(current, ec)) return current;
        auto next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

std::string random_hex_suffix() {
    std::uint8_t bytes[8] = {};
    if (!secure_random(bytes)) {
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rd());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace ostrane::platform
