#pragma once
// The compression functions behind Sha256; private to backend/.
#include <cstddef>
#include <cstdint>

namespace ostrane::backend::detail {

// The 64 round constants of FIPS 180-4, 16-byte aligned for vector loads.
extern const std::uint32_t kSha256Round[64];

void sha256_compress_portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

#ifdef OSTRANE_SHA256_SHANI
// Lives in its own file, the only one built for the SHA extensions; callers
// must check the processor first.
void sha256_compress_shani(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
#endif

}  // namespace ostrane::backend::detail
