// config.json from the per-user folder or shipped beside the executable.
#include "fuzz_support.hpp"
#include "settings/config_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = ostrane::parse_config(ostrane::fuzz::as_text(data, size));
    if (!config) return 0;
    // What was accepted must survive its own written form.
    auto again = ostrane::parse_config(ostrane::serialize_config(*config));
    ostrane::fuzz::require(again.ok(), "a parsed config re-reads");
    ostrane::fuzz::require(again->language == config->language, "language survives a save");
    return 0;
}
