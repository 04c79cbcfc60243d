// SHA-256 compression on the x86 SHA extensions. This is the only file built
// with -msha -msse4.1, so it includes nothing beyond the intrinsics: an inline
// library function instantiated here could carry those instructions into code
// that runs on processors without them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "backend/sha256_engines.hpp"

namespace ostrane::backend::detail {
namespace {

// Four rounds (group G of 16). msg[G % 4] holds the words of this group; the
// schedule of later groups is advanced in the gaps between the round pairs.
template <int G>
inline __attribute__((always_inline)) void four_rounds(__m128i& abef, __m128i& cdgh, __m128i (&msg)[4]) {
    constexpr int cur = G % 4;
    constexpr int next = (G + 1) % 4;
    constexpr int prev = (G + 3) % 4;
    __m128i words = _mm_add_epi32(msg[cur], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Round + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    if constexpr (G >= 3 && G <= 14) {
        // Finish words 4(G+1)..4(G+1)+3.
        msg[next] = _mm_add_epi32(msg[next], _mm_alignr_epi8(msg[cur], msg[prev], 4));
        msg[next] = _mm_sha256msg2_epu32(msg[next], msg[cur]);
    }
    words = _mm_shuffle_epi32(words, 0x0e);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
    if constexpr (G >= 1 && G <= 12) {
        // Start words 4(G+3)..4(G+3)+3.
        msg[prev] = _mm_sha256msg1_epu32(msg[prev], msg[cur]);
    }
}

}  // namespace

void sha256_compress_shani(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    // Big-endian words within each 32-bit lane.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // The instructions keep the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

    for (; count != 0; --count, blocks += 64) {
        const __m128i abef_saved = abef;
        const __m128i cdgh_saved = cdgh;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
        four_rounds<0>(abef, cdgh, msg);
        four_rounds<1>(abef, cdgh, msg);
        four_rounds<2>(abef, cdgh, msg);
        four_rounds<3>(abef, cdgh, msg);
        four_rounds<4>(abef, cdgh, msg);
        four_rounds<5>(abef, cdgh, msg);
        four_rounds<6>(abef, cdgh, msg);
        four_rounds<7>(abef, cdgh, msg);
        four_rounds<8>(abef, cdgh, msg);
        four_rounds<9>(abef, cdgh, msg);
        four_rounds<10>(abef, cdgh, msg);
        four_rounds<11>(abef, cdgh, msg);
        four_rounds<12>(abef, cdgh, msg);
        four_rounds<13>(abef, cdgh, msg);
        four_rounds<14>(abef, cdgh, msg);
        four_rounds<15>(abef, cdgh, msg);
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    dcba = _mm_blend_epi16(feba, dchg, 0xf0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

}  // namespace ostrane::backend::detail
