#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shell/result.hpp"

namespace ostrane::platform {

// Fills the buffer from the operating system's cryptographically secure source.
Status secure_random(std::span<std::uint8_t> out);

// `bytes` bytes from the secure source as lower-case hexadecimal digits: nonces,
// secrets, temporary names. Should the source fail, the standard library's
// random_device fills in, so the text is never predictable from its position.
std::string random_hex(std::size_t bytes);

}  // namespace ostrane::platform
