/*
 * Builds the user-facing and log texts of the command bridge by joining fixed wording with the
 * caller's values. Each function returns a new std::string, and numbers become decimal text
 * through std::to_string. For example, command_not_found("open") yields "command open not found".
 */
#include "commands/messages.hpp"

namespace ostrane::commands::text {
namespace {
// Appends the parts in list order to one string. The views refer to literals and to the caller's
// arguments, which all outlive this call, and an empty part adds nothing.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) out += part;
    return out;
}
}  // namespace

std::string command_not_found(std::string_view name) { return cat({"command ", name, " not found"}); }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view description) {
    // invalid_args("path", "read_text_file", "expected a string") gives "invalid args `path` for
    // command `read_text_file`: expected a string".
    return cat({"invalid args `", key, "` for command `", command, "`: ", description});
}

std::string missing_key(std::string_view command, std::string_view key) {
    return cat({"command ", command, " missing required key ", key});
}

std::string read_request_line(std::string_view path) { return cat({"[Command] read_text_file: ", path}); }
std::string read_done_line(std::size_t bytes) { return cat({"  ✅ File read: ", std::to_string(bytes), " bytes"}); }
std::string read_failed_line(std::string_view err) { return cat({"  ❌ Error reading file: ", err}); }
std::string read_failed(std::string_view err) { return cat({"Failed to read file: ", err}); }

std::string write_request_line(std::string_view path, std::size_t bytes) {
    return cat({"[Command] write_text_file: ", path, " (", std::to_string(bytes), " bytes)"});
}
std::string write_failed_line(std::string_view err) { return cat({"  ❌ Error writing file: ", err}); }
std::string write_failed(std::string_view err) { return cat({"Failed to write file: ", err}); }

std::string set_language_line(std::string_view language) { return cat({"[Command] set_app_language: ", language}); }

std::string http_failed(std::string_view method, std::string_view url, std::string_view reason) {
    return cat({"error sending request ", method, " ", url, ": ", reason});
}
std::string http_status(std::string_view method, std::string_view url, int status) {
    return cat({"HTTP status ", std::to_string(status), " for ", method, " ", url});
}
std::string body_read_failed(std::string_view reason) { return cat({"error reading response body: ", reason}); }
// With a limit of 10485760 the text reads "error reading response body: longer than 10485760
// bytes".
std::string body_too_long(std::size_t limit) {
    return cat({"error reading response body: longer than ", std::to_string(limit), " bytes"});
}
// The id is placed between double quotes as given, with no escaping of any quote inside it.
std::string refused_client_id(std::string_view client_id) {
    return cat({"invalid client id \"", client_id, "\": not usable as one path segment"});
}

}  // namespace ostrane::commands::text
