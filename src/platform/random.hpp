#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "shell/result.hpp"

namespace ostrane::platform {

// Fills the buffer from the operating system's cryptographically secure source.
Status secure_random(std::span<std::uint8_t> out);

}  // namespace ostrane::platform
