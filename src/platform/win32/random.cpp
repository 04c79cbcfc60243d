/*
 * Fills the span with bytes from the system-preferred generator, in pieces of at most ULONG_MAX
 * bytes because the call takes a ULONG length. A negative status stops the loop and returns an
 * error.
 */
#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/win32/text.hpp"

namespace ostrane::platform {

Status secure_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return make_error("BCryptGenRandom failed: status " + std::to_string(static_cast<unsigned long>(status)));
        done += chunk;
    }
    return {};
}

}  // namespace ostrane::platform
