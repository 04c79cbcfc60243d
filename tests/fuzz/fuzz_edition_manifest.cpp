// edition_manifest.json as found beside the executable.
#include "edition/edition.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ostrane::parse_edition_manifest(ostrane::fuzz::as_text(data, size));
    return 0;
}
