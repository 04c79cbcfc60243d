// What a page can send through the script bridge: the message itself, and the
// window label and page URL that the access rule looks at.
// Input: line 1 the window label, line 2 the page URL, the rest the message.
#include <string>

#include "fuzz_support.hpp"
#include "ui/bridge_protocol.hpp"

namespace {
constexpr std::string_view kSecret = "fuzz-view-secret-0123456789";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrane;
    std::string_view rest = fuzz::as_text(data, size);
    const std::string_view label = fuzz::take_line(rest);
    const std::string_view url = fuzz::take_line(rest);

    const auto parts = bridge::parse_url(url);
    const bool allowed = bridge::may_invoke(label, url);
    // Only the embedded scheme, or localhost in the main window, ever passes.
    if (allowed) {
        fuzz::require(parts.has_value(), "an allowed URL parses");
        fuzz::require(parts->scheme == bridge::kPageScheme || (label == "main" && parts->host == "localhost"),
                      "the access rule admits nothing else");
    }

    if (auto envelope = bridge::parse_envelope(rest, kSecret)) {
        // A frame that does not know the view's secret cannot forge this message.
        fuzz::require(!bridge::parse_envelope(rest, "another-view-secret").ok(), "the secret is checked");
        // Whatever was accepted goes back into the page as JSON-encoded values.
        (void)bridge::answer_text(Result<Json>(envelope->args));
        (void)bridge::event_script(envelope->name, envelope->args);
    }
    return 0;
}
