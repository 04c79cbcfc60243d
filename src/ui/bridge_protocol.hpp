#pragma once
// The page side of the script bridge and the messages that cross it. Pages post
// JSON envelopes to the native side; the native side answers and delivers events
// by evaluating small scripts whose every value is JSON-encoded.
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace ostrane::bridge {

// Name of the native message channel.
inline constexpr std::string_view kChannel = "ostrane";
// Scheme under which the embedded pages are served.
inline constexpr std::string_view kPageScheme = "ostrane";
inline constexpr std::string_view kPageOrigin = "ostrane://app/";

// The script injected into the top frame of every page. `secret` is known only to
// the native side and to this script: a frame of another origin inside the page
// cannot read it, so its messages are told apart from the page's own.
std::string bridge_script(std::string_view secret);

struct Envelope {
    enum class Kind { Invoke, Listen, Unlisten };
    Kind kind = Kind::Invoke;
    std::uint64_t id = 0;   // invoke: the answer's id
    std::string name;       // invoke: command name; listen: event name
    Json args = Json::object();
};

// Parses a message as posted by the bridge script; anything else is refused.
Result<Envelope> parse_envelope(std::string_view message, std::string_view secret);

// The parts of a URL the access rule looks at.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets, user or port
};
std::optional<UrlParts> parse_url(std::string_view url);

// Whether a page may invoke commands: embedded pages in any window; pages from
// host "localhost" (any scheme, any port) in the main window; nothing else.
bool may_invoke(std::string_view window_label, std::string_view page_url);

inline constexpr std::string_view kRefused = "command not allowed from this page";

// The reply that settles an invocation: {"ok": bool, "value": result or error}.
std::string answer_text(const Result<Json>& answer);
// The script evaluated in a page to deliver an event.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace ostrane::bridge
