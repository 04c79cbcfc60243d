// A client id as a page hands it to the access-control commands, and a body of
// the local API's answer as it is decoded for the page.
#include <string>

#include "commands/local_api.hpp"
#include "fuzz_support.hpp"
#include "shell/utf8.hpp"

namespace {
bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
bool hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ostrane::fuzz::require;
    const std::string_view input = ostrane::fuzz::as_text(data, size);

    if (auto segment = ostrane::commands::encode_path_segment(input)) {
        const std::string& s = *segment;
        require(s != "." && s != "..", "no dot segment");
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%') {
                require(i + 2 < s.size() + 0 && hex_upper(s[i + 1]) && hex_upper(s[i + 2]), "whole escapes");
                i += 2;
            } else {
                require(unreserved(s[i]), "only unreserved bytes stay bare");
            }
        }
    }

    const std::string decoded = ostrane::commands::decode_utf8_lossy(input);
    require(ostrane::is_valid_utf8(decoded), "the lossy decoding is valid UTF-8");
    if (ostrane::is_valid_utf8(input)) require(decoded == input, "valid UTF-8 passes unchanged");
    return 0;
}
