/*
 * Implements SHA-256 in three parts: a portable block-compression function, detection of the
 * processor's SHA extensions, and the Sha256 class that buffers input into 64-byte blocks and pads
 * it at the end. Each Sha256 chooses its compression function once, at construction, and calls it
 * through a function pointer, so update and finalize behave the same for both engines. update
 * compresses whole blocks straight from the caller's memory and keeps only a trailing partial
 * block. finalize appends the padding and the bit length and writes the eight state words out
 * big-endian. to_hex turns the 32-byte digest into text.
 */
#include "backend/sha256.hpp"

#include <algorithm>
#include <cstring>

#include "backend/sha256_engines.hpp"

#ifdef OSTRANE_SHA256_SHANI
#include <cpuid.h>
#endif

namespace ostrane::backend {
namespace detail {

// The 16-byte alignment is needed because the SHA-extension engine reads four constants at a time
// with an aligned vector load.
alignas(16) const std::uint32_t kSha256Round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// Every call passes a shift between 2 and 25, so the 32 - n shift stays below 32 and is defined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint32_t big_sigma0(std::uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t big_sigma1(std::uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline std::uint32_t small_sigma0(std::uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
// choose takes f's bit where e has a 1 and g's bit where e has a 0; majority sets each bit that at
// least two of its inputs share.
inline std::uint32_t choose(std::uint32_t e, std::uint32_t f, std::uint32_t g) { return g ^ (e & (f ^ g)); }
inline std::uint32_t majority(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return (a & b) | (c & (a | b)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The schedule lives in a ring of 16 words; word i+16 replaces word i.
inline std::uint32_t next_word(std::uint32_t* w, int i) {
    // The slot w[i & 15] still holds word i-16, and offsets 14, 9 and 1 reach words i-2, i-7 and
    // i-15. For i = 16 the sum reads w[14], w[9] and w[1] and overwrites w[0].
    w[i & 15] += small_sigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] + small_sigma0(w[(i + 1) & 15]);
    return w[i & 15];
}

}  // namespace

// Unrolled by hand: the eight working variables rotate by renaming instead of
// by moves, which is what lets the compiler keep them all in registers.
#define OSTRANE_SHA256_ROUND(a, b, c, d, e, f, g, h, k, word)                      \
    do {                                                                          \
        const std::uint32_t t1 = h + big_sigma1(e) + choose(e, f, g) + (k) + (word); \
        d += t1;                                                                  \
        h = t1 + big_sigma0(a) + majority(a, b, c);                               \
    } while (0)

// Each round writes only its fourth and eighth arguments (d and h). Shifting the argument list one
// place per round gives every name its next role, and after eight rounds the names are back where
// they started.
#define OSTRANE_SHA256_EIGHT(i, word)                                             \
    OSTRANE_SHA256_ROUND(a, b, c, d, e, f, g, h, kSha256Round[(i) + 0], word((i) + 0)); \
    OSTRANE_SHA256_ROUND(h, a, b, c, d, e, f, g, kSha256Round[(i) + 1], word((i) + 1)); \
    OSTRANE_SHA256_ROUND(g, h, a, b, c, d, e, f, kSha256Round[(i) + 2], word((i) + 2)); \
    OSTRANE_SHA256_ROUND(f, g, h, a, b, c, d, e, kSha256Round[(i) + 3], word((i) + 3)); \
    OSTRANE_SHA256_ROUND(e, f, g, h, a, b, c, d, kSha256Round[(i) + 4], word((i) + 4)); \
    OSTRANE_SHA256_ROUND(d, e, f, g, h, a, b, c, kSha256Round[(i) + 5], word((i) + 5)); \
    OSTRANE_SHA256_ROUND(c, d, e, f, g, h, a, b, kSha256Round[(i) + 6], word((i) + 6)); \
    OSTRANE_SHA256_ROUND(b, c, d, e, f, g, h, a, kSha256Round[(i) + 7], word((i) + 7))

// blocks must hold 64 * count bytes; a count of zero leaves state unchanged.
void sha256_compress_portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    std::uint32_t w[16];
    for (; count != 0; --count, blocks += 64) {
        for (int i = 0; i < 16; ++i) w[i] = load_be32(blocks + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

#define OSTRANE_SHA256_LOADED(i) w[i]
#define OSTRANE_SHA256_EXPANDED(i) next_word(w, i)
        // Rounds 0 to 15 use the loaded words as they are. From round 16 on, each word is computed
        // in place by next_word, so the rounds must run in order.
        OSTRANE_SHA256_EIGHT(0, OSTRANE_SHA256_LOADED);
        OSTRANE_SHA256_EIGHT(8, OSTRANE_SHA256_LOADED);
        for (int j = 16; j < 64; j += 16) {
            OSTRANE_SHA256_EIGHT(j, OSTRANE_SHA256_EXPANDED);
            OSTRANE_SHA256_EIGHT(j + 8, OSTRANE_SHA256_EXPANDED);
        }
#undef OSTRANE_SHA256_LOADED
#undef OSTRANE_SHA256_EXPANDED

        // Each block's result is added to the state it started from, not substituted for it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef OSTRANE_SHA256_EIGHT
#undef OSTRANE_SHA256_ROUND

}  // namespace detail

namespace {

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

bool detect_sha_ni() {
#ifdef OSTRANE_SHA256_SHANI
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the leaf is not available, and the answer is then no. SSSE3 and
    // SSE4.1 are required along with SHA because the engine also uses byte shuffles and 16-bit
    // blends from those sets.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

}  // namespace

bool Sha256::sha_ni_supported() {
    // Detection runs once, on the first call; the language makes initialising this local static
    // thread-safe.
    static const bool supported = detect_sha_ni();
    return supported;
}

Sha256::Engine Sha256::best_engine() { return sha_ni_supported() ? Engine::sha_ni : Engine::portable; }

Sha256::Sha256() : Sha256(best_engine()) {}

// A sha_ni request on a processor without the extensions becomes portable. compress_ is switched
// away from the portable function only in builds that include the SHA-extension engine.
Sha256::Sha256(Engine engine)
    : engine_(engine == Engine::sha_ni && sha_ni_supported() ? Engine::sha_ni : Engine::portable),
      compress_(&detail::sha256_compress_portable),
      state_(kInitialState) {
#ifdef OSTRANE_SHA256_SHANI
    if (engine_ == Engine::sha_ni) compress_ = &detail::sha256_compress_shani;
#endif
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bit count is updated before any early return below, so bytes left buffered are still
    // counted for the length field.
    bit_count_ += static_cast<std::uint64_t>(size) * 8;
    // A partial block left by an earlier call is topped up first; if the new bytes do not fill it,
    // they are kept and the call returns.
    if (buffered_ != 0) {
        const std::size_t take = std::min(block_.size() - buffered_, size);
        std::memcpy(block_.data() + buffered_, bytes, take);
        buffered_ += take;
        bytes += take;
        size -= take;
        if (buffered_ < block_.size()) return;
        compress_(state_.data(), block_.data(), 1);
        buffered_ = 0;
    }
    // Whole blocks are compressed straight from the caller's memory.
    if (const std::size_t whole = size / 64; whole != 0) {
        compress_(state_.data(), bytes, whole);
        bytes += whole * 64;
        size -= whole * 64;
    }
    // At most 63 bytes remain here; they wait for the next update or for finalize.
    if (size != 0) {
        std::memcpy(block_.data(), bytes, size);
        buffered_ = size;
    }
}

Sha256Digest Sha256::finalize() {
    const std::uint64_t bits = bit_count_;
    // buffered_ is at most 63 on entry, so the 0x80 marker always fits.
    block_[buffered_++] = 0x80;
    // After 60 bytes the marker lands at index 60 and buffered_ becomes 61; with no room left for
    // the 8-byte length, this block is zero-filled and compressed, and the length goes into a
    // fresh block. After 55 bytes, buffered_ becomes 56 and one block suffices.
    if (buffered_ > 56) {
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(buffered_), block_.end(), std::uint8_t{0});
        compress_(state_.data(), block_.data(), 1);
        buffered_ = 0;
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(buffered_), block_.begin() + 56, std::uint8_t{0});
    // The 64-bit bit count goes into bytes 56 to 63, most significant byte first.
    for (int i = 0; i < 8; ++i) block_[static_cast<std::size_t>(56 + i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress_(state_.data(), block_.data(), 1);
    buffered_ = 0;

    Sha256Digest digest{};
    // Each state word is written big-endian, four bytes per word, giving the 32-byte digest.
    for (std::size_t i = 0; i < state_.size(); ++i) detail::store_be32(digest.data() + 4 * i, state_[i]);
    return digest;
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // byte >> 4 selects the high nibble first, so byte 0xa5 gives "a5".
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0f]);
    }
    return out;
}

}  // namespace ostrane::backend
