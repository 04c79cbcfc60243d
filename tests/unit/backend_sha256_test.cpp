/*
 * Checks the SHA-256 hasher against published vectors on every engine this processor can run. The
 * portable engine always runs, and the SHA-extension engine only when the processor reports
 * support. Further tests compare digests across the padding boundaries, between chunked and
 * one-shot input, and between engines, and check engine choice and hex output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/sha256.hpp"

using ostrane::backend::Sha256;
using ostrane::backend::to_hex;

namespace {

// The portable engine always runs; the SHA-extension engine only when the processor reports
// support.
std::vector<Sha256::Engine> engines() {
    std::vector<Sha256::Engine> out{Sha256::Engine::portable};
    if (Sha256::sha_ni_supported()) out.push_back(Sha256::Engine::sha_ni);
    return out;
}

std::string hex_of(std::string_view data, Sha256::Engine engine) {
    Sha256 hasher(engine);
    hasher.update(data);
    return to_hex(hasher.finalize());
}

// Byte i is (7i + 3) mod 256, so the bytes run 3, 10, 17 and so on. Since 7 is odd, every byte
// value appears once in each 256 bytes.
std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return out;
}

}  // namespace

TEST(Sha256, NistVectorsOnEveryEngine) {
    struct Vector {
        std::string input;
        const char* digest;
    };
    // The last vector is one million "a" bytes, which spans many blocks.
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto engine : engines()) {
        for (const auto& v : vectors) {
            EXPECT_EQ(hex_of(v.input, engine), v.digest)
                << "engine " << static_cast<int>(engine) << ", length " << v.input.size();
        }
    }
}

TEST(Sha256, DefaultEngineIsTheFastestAvailable) {
    EXPECT_EQ(Sha256().engine(), Sha256::best_engine());
    EXPECT_EQ(Sha256(Sha256::Engine::portable).engine(), Sha256::Engine::portable);
    if (!Sha256::sha_ni_supported()) {
        // Asking for the SHA-extension engine on a processor without it falls back to portable
        // rather than failing.
        EXPECT_EQ(Sha256(Sha256::Engine::sha_ni).engine(), Sha256::Engine::portable);
    }
}

// Every length around the padding boundaries (55, 56, 63, 64, 119, 120...):
// the digests of lengths 0..200, chained into one digest computed elsewhere.
TEST(Sha256, EveryLengthUpTo200MatchesReference) {
    const std::string data = pattern(200);
    for (const auto engine : engines()) {
        // The 201 hex digests, 64 characters each, feed one default-engine hasher, so a single
        // wrong length anywhere changes the final digest.
        Sha256 chain;
        for (std::size_t n = 0; n <= 200; ++n) chain.update(hex_of(std::string_view(data).substr(0, n), engine));
        EXPECT_EQ(to_hex(chain.finalize()), "530566f39d545b371e5360fbfe251c0da6410ba297e67392dfaec0cb575d67ed")
            << "engine " << static_cast<int>(engine);
    }
}

TEST(Sha256, ShaExtensionsMatchPortableAtEveryLength) {
    if (!Sha256::sha_ni_supported()) GTEST_SKIP() << "this processor has no SHA extensions";
    const std::string data = pattern(200);
    for (std::size_t n = 0; n <= 200; ++n) {
        const auto view = std::string_view(data).substr(0, n);
        EXPECT_EQ(hex_of(view, Sha256::Engine::sha_ni), hex_of(view, Sha256::Engine::portable)) << "length " << n;
    }
    // Many blocks in one call, the SHA-extension engine's fast path.
    const std::string long_data = pattern(64 * 1000 + 13);
    EXPECT_EQ(hex_of(long_data, Sha256::Engine::sha_ni), hex_of(long_data, Sha256::Engine::portable));
}

TEST(Sha256, IrregularChunksEqualOneShot) {
    // A zero-byte update is included, and sizes around 64 and 128 make chunks cross block
    // boundaries part way.
    const std::size_t chunk_sizes[] = {1, 0, 2, 3, 5, 63, 64, 65, 7, 127, 128, 129, 31, 200, 11};
    for (const std::size_t total : {0u, 1u, 55u, 56u, 64u, 200u, 1000u, 4099u}) {
        const std::string data = pattern(total);
        for (const auto engine : engines()) {
            Sha256 hasher(engine);
            std::size_t done = 0;
            for (std::size_t i = 0; done < total; ++i) {
                // The sizes repeat in turn and the last one is clipped. For a total of 55 the
                // first five give 11 bytes, then 63 is cut to 44. A total of 0 makes no update at
                // all.
                const std::size_t take = std::min(chunk_sizes[i % std::size(chunk_sizes)], total - done);
                hasher.update(data.data() + done, take);
                done += take;
            }
            EXPECT_EQ(to_hex(hasher.finalize()), hex_of(data, engine))
                << "engine " << static_cast<int>(engine) << ", length " << total;
        }
    }
}

TEST(Sha256, HexIsLowerCaseTwoDigitsPerByte) {
    ostrane::backend::Sha256Digest digest{};
    digest[0] = 0x0a;
    digest[1] = 0xf0;
    digest[31] = 0x01;
    // 0x0a must give "0a", keeping the leading zero, and 0xf0 gives lower-case "f0". Bytes 30 and
    // 31 give "0001".
    const std::string hex = to_hex(digest);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 4), "0af0");
    EXPECT_EQ(hex.substr(60), "0001");
}
