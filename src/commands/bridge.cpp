/*
 * Dispatches page commands by name through a fixed table. handle_command finds the first entry
 * whose name matches and checks every declared argument for presence and JSON type with take_args.
 * Only then does it call the body, which reads its arguments through str and flag without further
 * checks. Every stage's failure, an exception thrown by a body included, comes back as an error
 * answer rather than an exception. The local-API commands pass on the shell's security token, or
 * an empty one when none is set.
 */
#include "commands/bridge.hpp"

#include <exception>
#include <optional>
#include <string>

#include "commands/app_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/messages.hpp"

namespace ostrane::commands {
namespace {

// Both dereference the result of find without checking it; they rely on take_args having confirmed
// that the key exists with the right kind.
const std::string& str(const Json& args, const char* key) { return args.find(key)->get_ref<const std::string&>(); }
bool flag(const Json& args, const char* key) { return args.find(key)->get<bool>(); }
std::string_view token(const CommandContext& context) {
    // Without a token an empty view is passed on, so the request carries an empty token header.
    return context.state.security_token ? std::string_view(*context.state.security_token) : std::string_view();
}

constexpr ArgSpec kPath[] = {{"path", ArgKind::String}};
constexpr ArgSpec kPathContent[] = {{"path", ArgKind::String}, {"content", ArgKind::String}};
constexpr ArgSpec kLanguage[] = {{"language", ArgKind::String}};
constexpr ArgSpec kResolve[] = {
    {"clientId", ArgKind::String}, {"authorized", ArgKind::Boolean}, {"remember", ArgKind::Boolean}};
constexpr ArgSpec kMode[] = {{"mode", ArgKind::String}};
constexpr ArgSpec kClientId[] = {{"clientId", ArgKind::String}};
constexpr ArgSpec kEditionId[] = {{"editionId", ArgKind::String}};

// Each entry's ArgSpec list must name every key its body reads through str or flag, with the
// matching kind, since those helpers check nothing themselves.
const CommandSpec kCommands[] = {
    {"read_text_file", kPath, [](const Json& a, CommandContext&) { return read_text_file(str(a, "path")); }},
    {"write_text_file", kPathContent,
     [](const Json& a, CommandContext&) { return write_text_file(str(a, "path"), str(a, "content")); }},
    {"set_app_language", kLanguage,
     [](const Json& a, CommandContext&) { return set_app_language(str(a, "language")); }},
    {"get_app_language", {}, [](const Json&, CommandContext&) { return get_app_language(); }},
    {"relaunch_app", {}, [](const Json&, CommandContext& c) -> CommandAnswer { relaunch_app(c.state); }},
    {"get_security_token", {}, [](const Json&, CommandContext& c) { return get_security_token(c.state); }},
    {"get_pending_authorizations", {},
     [](const Json&, CommandContext& c) { return get_pending_authorizations(c.local_api, token(c)); }},
    {"resolve_authorization", kResolve,
     [](const Json& a, CommandContext& c) {
         return resolve_authorization(c.local_api, token(c), str(a, "clientId"), flag(a, "authorized"),
                                      flag(a, "remember"));
     }},
    {"get_api_access_config", {},
     [](const Json&, CommandContext& c) { return get_api_access_config(c.local_api, token(c)); }},
    {"set_api_access_mode", kMode,
     [](const Json& a, CommandContext& c) { return set_api_access_mode(c.local_api, token(c), str(a, "mode")); }},
    {"revoke_api_client", kClientId,
     [](const Json& a, CommandContext& c) { return revoke_api_client(c.local_api, token(c), str(a, "clientId")); }},
    {"is_dev_mode", {}, [](const Json&, CommandContext&) { return is_dev_mode(); }},
    {"list_known_editions", {}, [](const Json&, CommandContext&) { return list_known_editions(); }},
    {"switch_edition", kEditionId, [](const Json&, CommandContext&) { return switch_edition(); }},
    {"current_edition_info", {}, [](const Json&, CommandContext&) { return current_edition_info(); }},
};

// The reader's own description of the mismatch, from the conversion the body
// would make.
std::optional<std::string> type_mismatch(const Json& value, ArgKind kind) {
    // Uses the same get conversion the body will use, so the check accepts exactly what the body
    // can read. A number given for a Boolean argument, for example, throws here, and the library's
    // message becomes the error text.
    try {
        if (kind == ArgKind::String)
            (void)value.get<std::string>();
        else
            (void)value.get<bool>();
    } catch (const Json::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> take_args(const CommandSpec& command, const Json& args) {
    // Keys are checked in declared order and only the first problem is reported; keys the spec
    // does not declare are ignored.
    for (const ArgSpec& arg : command.args) {
        const std::string key(arg.key);
        // Arguments that are not an object, such as null or an array, count as missing every key,
        // so the first declared key is the one reported.
        const auto it = args.is_object() ? args.find(key) : args.end();
        if (it == args.end())
            return text::invalid_args(arg.key, command.name, text::missing_key(command.name, arg.key));
        if (auto mismatch = type_mismatch(*it, arg.kind))
            return text::invalid_args(arg.key, command.name, *mismatch);
    }
    return std::nullopt;
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

CommandAnswer handle_command(const CommandRequest& request, CommandContext& context) {
    for (const CommandSpec& command : kCommands) {
        // The first matching name wins; an unknown name falls through the whole loop to the
        // not-found error.
        if (command.name != request.name) continue;
        if (auto failure = take_args(command, request.args)) return make_error(std::move(*failure));
        // No exception may reach the window layer; a command that throws is
        // answered like any other failure.
        try {
            return command.body(request.args, context);
        } catch (const std::exception& e) {
            return make_error(e.what());
        }
    }
    return make_error(text::command_not_found(request.name));
}

}  // namespace ostrane::commands

namespace ostrane {

CommandAnswer handle_command(const CommandRequest& request, AppState& state) {
    // Uses a default-constructed LocalApiConfig for the backend's address and limits.
    commands::CommandContext context{state, commands::LocalApiConfig{}};
    return commands::handle_command(request, context);
}

}  // namespace ostrane
