// A stand-in shell around the command bridge, for the tests that need a real
// process: its own executable folder, relaunch, resource limits.
//
//   commands_probe NAME ARGS_JSON   runs one command and prints "answer: JSON"
//                                   or "error: TEXT" as its last line
//   commands_probe relaunch DIR     first run: holds a stand-in backend and
//                                   relaunches; the relaunched run records in
//                                   DIR what it found
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "commands/bridge.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "shell/log.hpp"

namespace fs = std::filesystem;
using namespace ostrane;

namespace {

constexpr const char* kRoleVariable = "COMMANDS_PROBE_ROLE";

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_command(const std::string& name, const std::string& args_text) {
    AppState state;
    state.security_token = "probe-token";
    auto answer = handle_command(CommandRequest{name, Json::parse(args_text), "main"}, state);
    log::out(answer ? "answer: " + answer->dump() : "error: " + answer.error());
    return 0;
}

int first_run(const fs::path& dir) {
    write_file(dir / "first", "");
    auto self = platform::executable_path();
    if (!self) return 4;
    platform::LaunchSpec desc{*self, {{kRoleVariable, "backend"}}, dir};
    auto backend = platform::spawn(desc);
    if (!backend) {
        log::err("stand-in backend: " + backend.error());
        return 4;
    }
    write_file(dir / "backend_pid", std::to_string(backend->id()));
    AppState state;
    state.security_token = "probe-token";
    state.backend_slot = std::make_shared<BackendSlot>();
    state.backend_slot->child = std::move(backend).value();
    (void)handle_command(CommandRequest{"relaunch_app", Json::object(), "main"}, state);
    log::out("relaunch_app returned");
    return 3;
}

int relaunched_run(const fs::path& dir, int argc, char** argv) {
    const std::string pid = read_file(dir / "backend_pid");
    std::string args;
    for (int i = 0; i < argc; ++i) args += std::string(argv[i]) + "|";
    const bool backend_alive = !pid.empty() && fs::exists("/proc/" + pid);
    write_file(dir / "second.tmp", "backend_alive=" + std::to_string(backend_alive) + "\nargs=" + args +
                                       "\nmark=" + platform::env("COMMANDS_PROBE_MARK").value_or("") + "\n");
    fs::rename(dir / "second.tmp", dir / "second");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::env(kRoleVariable).value_or("") == "backend") {
        // Lives until stopped, or gives up by itself so that no test leaves it.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "relaunch") {
        const fs::path dir = argv[2];
        return fs::exists(dir / "first") ? relaunched_run(dir, argc, argv) : first_run(dir);
    }
    if (argc == 3) return run_command(argv[1], argv[2]);
    std::cerr << "usage: commands_probe NAME ARGS_JSON | commands_probe relaunch DIR\n";
    return 2;
}
