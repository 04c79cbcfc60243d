/*
 * Builds the page-side bridge script, checks the JSON envelopes that pages post back, decides
 * which pages may invoke commands, and formats the replies and event scripts sent to pages. The
 * secret is written into the script as a JSON string, and every envelope that parse_envelope
 * accepts must carry a matching copy. may_invoke relies on parse_url for the scheme and host of
 * the page's current address. Answers go back as reply text from answer_text. Events are delivered
 * by evaluating the script from event_script, which calls the __event function that the bridge
 * script defines.
 */
#include "ui/bridge_protocol.hpp"

#include <algorithm>
#include <cctype>

#include "app/framework_config.hpp"
#include "page_api/page_api.hpp"

namespace ostrane::bridge {
namespace {

// Serializes compactly, with no indentation, and replaces invalid UTF-8 instead of throwing, so
// any string becomes a valid script literal.
std::string to_js(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Each char goes through unsigned char before tolower, because a negative char value is outside
// tolower's allowed range.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// The script returns early if window.__OSTRANE__ already exists, so injecting it twice into one
// document does nothing. The object is defined frozen, non-writable and non-configurable, so page
// code cannot replace it. Invoke ids count up from 1 in each document.
std::string bridge_script(std::string_view secret) {
    std::string script = R"JS((function () {
  'use strict';
  if (window.__OSTRANE__) return;
  const secret = )JS";
    // The secret goes in as a JSON string literal, so quotes or backslashes in it cannot end the
    // literal early.
    script += to_js(Json(std::string(secret)));
    script += R"JS(;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ostrane;
  const listeners = new Map();
  let nextId = 1;
  function post(message) {
    message.secret = secret;
    try {
      return Promise.resolve(channel.postMessage(JSON.stringify(message)));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  // The answer comes back as the reply to the message itself: one round trip
  // through the toolkit, and no script to compile for each answer.
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      const message = { kind: 'invoke', id: nextId++, name: String(name), args: args === undefined ? {} : args };
      post(message).then(function (text) {
        let answer;
        try { answer = JSON.parse(text); } catch (e) { reject(String(e)); return; }
        if (answer.ok) resolve(answer.value); else reject(answer.value);
      }, function (e) { reject(String(e && e.message !== undefined ? e.message : e)); });
    });
  }
  function listen(name, callback) {
    name = String(name);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(callback);
    post({ kind: 'listen', name: name }).catch(function () {});
    return Promise.resolve(function unlisten() {
      const set = listeners.get(name);
      if (set) set.delete(callback);
    });
  }
  function deliver(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const callback of Array.from(set)) {
      try { callback({ event: name, payload: payload }); } catch (e) { console.error(e); }
    }
  }
  const api = )JS";
    // The text appended here is called with invoke, and its result is merged onto the bridge
    // object by Object.assign below.
    script += page_api::namespaces_script();
    script += R"JS((invoke);
  Object.defineProperty(window, '__OSTRANE__', {
    value: Object.freeze(Object.assign({
      invoke: invoke,
      event: Object.freeze({ listen: listen }),
      __event: deliver,
    }, api)),
    writable: false,
    configurable: false,
  });
})();)JS";
    return script;
}

Result<Envelope> parse_envelope(std::string_view message, std::string_view secret) {
    // Checks run in this order: valid JSON, an object, the right secret, a string kind, a string
    // name. A listen needs nothing more. An invoke also needs an unsigned integer id, so an id of
    // -1 or 1.5 is refused. If args is missing, the default empty object stays; otherwise args of
    // any JSON type is taken as it is.
    auto parsed = parse_json_strict(message);
    if (!parsed) return Error{parsed.error()};
    const Json& doc = *parsed;
    if (!doc.is_object()) return make_error("message is not an object");
    // The secret is checked before anything else in the object, so a foreign message gets this
    // error whatever else it contains.
    const auto s = doc.find("secret");
    if (s == doc.end() || !s->is_string() || s->get_ref<const std::string&>() != secret)
        return make_error("message from outside the page's own bridge");
    const auto kind = doc.find("kind");
    const auto name = doc.find("name");
    if (kind == doc.end() || !kind->is_string()) return make_error("message without a kind");
    if (name == doc.end() || !name->is_string()) return make_error("message without a name");
    Envelope envelope;
    envelope.name = name->get<std::string>();
    const std::string& k = kind->get_ref<const std::string&>();
    if (k == "listen") {
        envelope.kind = Envelope::Kind::Listen;
        return envelope;
    }
    if (k != "invoke") return make_error("unknown message kind");
    envelope.kind = Envelope::Kind::Invoke;
    const auto id = doc.find("id");
    if (id == doc.end() || !id->is_number_unsigned()) return make_error("invoke without an id");
    envelope.id = id->get<std::uint64_t>();
    const auto args = doc.find("args");
    if (args != doc.end()) envelope.args = *args;
    return envelope;
}

std::optional<UrlParts> parse_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = lower(url.substr(0, colon));
    if (!std::all_of(parts.scheme.begin(), parts.scheme.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    // Without "//" there is no authority, so the host stays empty: "about:blank" gives scheme
    // "about" and host "".
    if (rest.substr(0, 2) != "//") return parts;  // no authority: no host
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host loses its brackets and any port after them. An opening bracket with no
    // closing one refuses the whole URL.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = lower(authority.substr(1, close - 1));
        return parts;
    }
    // The host stops at the first ':', which drops the port: "Example.com:8080" gives
    // "example.com".
    parts.host = lower(authority.substr(0, authority.find(':')));
    return parts;
}

// Addresses that do not parse are refused. Pages under the page scheme may invoke in any window.
// Any other page may invoke only in the main window and only when its lower-cased host equals
// kCommandHost, whatever its scheme or port.
bool may_invoke(std::string_view window_label, std::string_view page_url) {
    const auto parts = parse_url(page_url);
    if (!parts) return false;
    if (parts->scheme == kPageScheme) return true;
    return window_label == app_config::kMainLabel && parts->host == app_config::kCommandHost;
}

// A failed result puts its error, converted to JSON, in "value" with "ok" set to false; the bridge
// script then rejects the invoke promise with that value.
std::string answer_text(const Result<Json>& answer) {
    const Json value = answer ? answer.value() : Json(answer.error());
    Json reply = Json::object();
    reply["ok"] = static_cast<bool>(answer);
    reply["value"] = value;
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The guard makes a page without the bridge ignore the event. Name and payload are both
// JSON-encoded: event "lang" with payload {"x":1} gives
// window.__OSTRANE__&&window.__OSTRANE__.__event("lang",{"x":1});
std::string event_script(std::string_view event, const Json& payload) {
    return "window.__OSTRANE__&&window.__OSTRANE__.__event(" + to_js(Json(std::string(event))) + "," +
           to_js(payload) + ");";
}

}  // namespace ostrane::bridge
