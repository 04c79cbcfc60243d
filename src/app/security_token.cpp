#include "app/security_token.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/random.hpp"

namespace ostrane {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t kLength = 43;
static_assert(kAlphabet.size() == 64);

}  // namespace

Result<std::string> generate_security_token() {
    std::array<std::uint8_t, kLength> bytes{};
    if (auto drawn = platform::secure_random(bytes); !drawn) return make_error(drawn.error());
    std::string token;
    token.reserve(kLength);
    // 256 is a multiple of 64, so the low six bits of a uniform byte are a
    // uniform index: no draw needs rejecting.
    for (const std::uint8_t byte : bytes) token.push_back(kAlphabet[byte & 0x3f]);
    return token;
}

}  // namespace ostrane
