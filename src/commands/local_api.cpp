/*
 * Talks to the backend's local HTTP API on behalf of the page's authorization and access commands.
 * send builds each request with the token header and an optional JSON body, caps the size of the
 * body it receives, and sorts the outcome into failed call, unreadable body or usable body. fetch
 * and parse_body turn a body into JSON after a lossy UTF-8 repair. boolean_member then reduces a
 * reply to one boolean for the commands that only report success. encode_path_segment
 * percent-encodes a client id before it goes into a URL path.
 */
#include "commands/local_api.hpp"

#include <httplib.h>

#include <cstdint>
#include <optional>

#include "commands/messages.hpp"
#include "shell/json.hpp"
#include "shell/utf8.hpp"

namespace ostrane::commands {
namespace {

namespace contract = backend::contract;

// Selects the timeout set: the pending list uses its own pending_* limits, every other call uses
// the general ones.
enum class Limits { Pending, Other };

// A call that failed before a usable response (no connection, a time-out,
// status 400 or above) is told apart from one whose body could not be taken,
// because the pending list answers the first kind with an empty list.
struct Reply {
    enum class Kind { CallFailed, Unreadable, Body } kind;
    std::string text;  // the error, or the body
};

std::string base_url(const LocalApiConfig& config) {
    return "http://" + config.host + ":" + std::to_string(config.port);
}

Reply send(const LocalApiConfig& config, Limits limits, std::string_view token, const char* method,
           std::string_view path, const Json* body) {
    httplib::Client client(config.host, config.port);
    const bool pending = limits == Limits::Pending;
    client.set_connection_timeout(pending ? config.pending_connect : config.connect);
    client.set_read_timeout(pending ? config.pending_read : config.read);
    client.set_write_timeout(pending ? config.pending_write : config.write);
    // The path is already encoded; a second pass must not touch it.
    client.set_url_encode(false);

    const std::string url = base_url(config) + std::string(path);
    httplib::Request request;
    request.method = method;
    request.path = std::string(path);
    request.set_header(std::string(contract::kTokenHeader), std::string(token));
    if (body != nullptr) {
        request.set_header("Content-Type", "application/json");
        // Compact output with no indentation; invalid UTF-8 inside strings is replaced rather than
        // making dump throw.
        request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    bool answered = false;
    bool too_long = false;
    int status = -1;
    std::string received;
    request.response_handler = [&](const httplib::Response& response) {
        answered = true;
        status = response.status;
        // Returning false for status 400 or above cancels the call before any body is received.
        return status < 400;
    };
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        // Once the running total would exceed kMaxResponseBytes the chunk is refused, which aborts
        // the transfer; too_long records why it stopped.
        if (received.size() + size > kMaxResponseBytes) {
            too_long = true;
            return false;
        }
        received.append(data, size);
        return true;
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool ok = client.send(request, response, error);
    // When the handler never ran, the status is whatever send left in the response object.
    if (!answered) status = response.status;

    // Order matters here. A cancelled error response also makes send fail, so the status is
    // checked first and reported as a status. A receiver abort also makes ok false, so too_long is
    // tested before the generic read failure.
    if (status >= 400) return {Reply::Kind::CallFailed, text::http_status(method, url, status)};
    // No response headers arrived and the call failed: no connection, a time-out or a similar
    // transport error.
    if (!answered && !ok) return {Reply::Kind::CallFailed, text::http_failed(method, url, httplib::to_string(error))};
    if (too_long) return {Reply::Kind::Unreadable, text::body_too_long(kMaxResponseBytes)};
    if (!ok) return {Reply::Kind::Unreadable, text::body_read_failed(httplib::to_string(error))};
    return {Reply::Kind::Body, std::move(received)};
}

CommandAnswer parse_body(const std::string& body) {
    // Invalid bytes are replaced before parsing, so only malformed JSON fails here, never a bad
    // encoding.
    auto parsed = parse_json_strict(decode_utf8_lossy(body));
    if (!parsed) return Error{parsed.error()};
    return std::move(parsed).value();
}

CommandAnswer fetch(const LocalApiConfig& config, Limits limits, std::string_view token, const char* method,
                    std::string_view path, const Json* body = nullptr) {
    Reply reply = send(config, limits, token, method, path, body);
    if (reply.kind != Reply::Kind::Body) return make_error(std::move(reply.text));
    return parse_body(reply.text);
}

// Only a JSON boolean counts; "true", 1 or a missing member read as false.
CommandAnswer boolean_member(const CommandAnswer& answer, const char* member) {
    // Errors pass through unchanged; a document that is not an object reads as false.
    if (!answer) return answer;
    const Json& doc = *answer;
    if (!doc.is_object()) return Json(false);
    const auto it = doc.find(member);
    return Json(it != doc.end() && it->is_boolean() && it->get<bool>());
}

}  // namespace

CommandAnswer get_pending_authorizations(const LocalApiConfig& config, std::string_view token) {
    Reply reply = send(config, Limits::Pending, token, "GET", contract::kPendingAuthorizationsPath, nullptr);
    switch (reply.kind) {
        // A failed call, for example when nothing is listening yet, answers an empty pending list
        // instead of an error; an unreadable body is still reported as an error.
        case Reply::Kind::CallFailed: return Json{{"pending", Json::array()}};
        case Reply::Kind::Unreadable: return make_error(std::move(reply.text));
        case Reply::Kind::Body: break;
    }
    return parse_body(reply.text);
}

CommandAnswer resolve_authorization(const LocalApiConfig& config, std::string_view token, std::string_view client_id,
                                    bool authorized, bool remember) {
    Json body = Json::object();
    body["client_id"] = client_id;
    body["authorized"] = authorized;
    body["remember"] = remember;
    return boolean_member(fetch(config, Limits::Other, token, "POST", contract::kAuthorizeClientPath, &body), "authorized");
}

CommandAnswer get_api_access_config(const LocalApiConfig& config, std::string_view token) {
    return fetch(config, Limits::Other, token, "GET", contract::kApiAccessConfigPath);
}

CommandAnswer set_api_access_mode(const LocalApiConfig& config, std::string_view token, std::string_view mode) {
    Json body = Json::object();
    body["mode"] = mode;
    return boolean_member(fetch(config, Limits::Other, token, "POST", contract::kApiAccessConfigPath, &body), "success");
}

CommandAnswer revoke_api_client(const LocalApiConfig& config, std::string_view token, std::string_view client_id) {
    auto segment = encode_path_segment(client_id);
    if (!segment) return Error{segment.error()};
    return boolean_member(
        fetch(config, Limits::Other, token, "DELETE", std::string(contract::kAuthorizedClientPathPrefix) + *segment), "success");
}

Result<std::string> encode_path_segment(std::string_view segment) {
    // Empty, "." and ".." are refused because as a path segment they would be empty or act as dot
    // segments that change the path.
    if (segment.empty() || segment == "." || segment == "..") return make_error(text::refused_client_id(segment));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // Every other byte becomes %XX in upper-case hex: "a b/c" gives "a%20b%2Fc".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    // Valid input is returned as it is; the repair loop below runs only for invalid input.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in,
        // which excludes overlong forms, surrogates and values above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads C0, C1 and F5 to FF, and stray continuation bytes, keep length 0 and each become
        // one replacement character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        if (length != 0) {
            // Stops at the first byte out of range or at the end of input; taken then counts the
            // lead plus the continuation bytes that fitted.
            for (; taken < length && i + taken < bytes.size(); ++taken) {
                const unsigned char next = at(i + taken);
                const unsigned char lo = taken == 1 ? low : 0x80;
                const unsigned char hi = taken == 1 ? high : 0xBF;
                if (next < lo || next > hi) break;
            }
        }
        // A complete sequence is copied as it is. Otherwise the lead and the bytes that fitted
        // become one U+FFFD, and scanning resumes at the byte that broke the sequence. Example: E2
        // 82 41 gives U+FFFD then "A", and a lone C3 at the end gives U+FFFD.
        if (length != 0 && taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(kReplacement);
        }
        i += taken;
    }
    return out;
}

}  // namespace ostrane::commands
