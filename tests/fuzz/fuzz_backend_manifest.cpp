// backend.manifest.json, the digest the backend executable is checked against.
#include "backend/integrity.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ostrane::backend::parse_backend_manifest(ostrane::fuzz::as_text(data, size));
    return 0;
}
