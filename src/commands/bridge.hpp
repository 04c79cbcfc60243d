#pragma once
// The command bridge: the one handler for every command a page invokes. It runs
// the command on the calling thread and returns its single answer.
#include <span>
#include <string_view>

#include "commands/local_api.hpp"
#include "shell/app_state.hpp"
#include "shell/command.hpp"

namespace ostrane {

// With the backend's real local API address.
CommandAnswer handle_command(const CommandRequest& request, AppState& state);

namespace commands {

struct CommandContext {
    AppState& state;
    LocalApiConfig local_api;
};

enum class ArgKind { String, Boolean };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// Runs with arguments that the bridge has already taken and checked.
using CommandBody = CommandAnswer (*)(const Json& args, CommandContext& context);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    CommandBody body;
};

// Every command, in the order names are matched.
std::span<const CommandSpec> command_table();

CommandAnswer handle_command(const CommandRequest& request, CommandContext& context);

}  // namespace commands
}  // namespace ostrane
