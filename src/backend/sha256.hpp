#pragma once
// The shell's own SHA-256 (FIPS 180-4), used to check the backend executable
// against its manifest. Two engines give the same result: portable C++, and the
// x86 SHA extensions when the processor has them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrane::backend {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    enum class Engine { portable, sha_ni };

    // Whether this processor runs the SHA-extension engine.
    static bool sha_ni_supported();
    // The fastest engine this processor runs.
    static Engine best_engine();

    Sha256();
    // An engine the processor lacks falls back to the portable one; engine() tells.
    explicit Sha256(Engine engine);

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // Pads and returns the digest. The hasher is spent afterwards.
    Sha256Digest finalize();

    Engine engine() const { return engine_; }

    // Compresses `count` consecutive 64-byte blocks into the eight state words.
    using Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

private:
    Engine engine_;
    Compress compress_;
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t buffered_ = 0;
    std::uint64_t bit_count_ = 0;
};

// 64 lower-case hexadecimal digits, most significant nibble first.
std::string to_hex(const Sha256Digest& digest);

}  // namespace ostrane::backend
