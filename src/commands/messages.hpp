/*
 * Declares the text builders defined in messages.cpp, grouped by the commands that use them. Texts
 * that take no argument are kept here instead, as inline constexpr string views that need no
 * building.
 */
#pragma once
// Every text the command bridge and its commands write or answer, in one place.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrane::commands::text {

// Bridge.
std::string command_not_found(std::string_view name);
// The argument order differs between these two: invalid_args takes the key first, while
// missing_key takes the command first.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view description);
std::string missing_key(std::string_view command, std::string_view key);

// File commands.
std::string read_request_line(std::string_view path);
std::string read_done_line(std::size_t bytes);
std::string read_failed_line(std::string_view err);
std::string read_failed(std::string_view err);
std::string write_request_line(std::string_view path, std::size_t bytes);
// Unlike read_done_line, the success line of a write carries no byte count, so it can be a
// constant.
inline constexpr std::string_view kWriteDoneLine = "  ✅ File written successfully";
std::string write_failed_line(std::string_view err);
std::string write_failed(std::string_view err);
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Settings, edition and relaunch commands.
std::string set_language_line(std::string_view language);
inline constexpr std::string_view kRelaunchLine = "[Command] relaunch_app";
// Kept in French, while the other bridge texts here are in English.
inline constexpr std::string_view kSwitchEditionUnavailable = "switch_edition non disponible en mode release";
inline constexpr std::string_view kNoSecurityToken = "the security token is not registered yet";

// Access control against the backend's local API.
std::string http_failed(std::string_view method, std::string_view url, std::string_view reason);
std::string http_status(std::string_view method, std::string_view url, int status);
std::string body_read_failed(std::string_view reason);
std::string body_too_long(std::size_t limit);
std::string refused_client_id(std::string_view client_id);

}  // namespace ostrane::commands::text
