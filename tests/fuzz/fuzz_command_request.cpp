// A command request as the bridge hands it over from a page: line 1 the command
// name, the rest its arguments as any JSON value (the envelope was JSON, so both
// are valid UTF-8).
//
// Commands that act on arbitrary files or on the process itself are left out:
// their targets come straight from the input (write_text_file would write
// anywhere, read_text_file could block on a device, relaunch_app ends the
// process). The settings commands write into a private temporary folder, and
// the access-control commands call a loopback port where nothing listens.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/bridge.hpp"
#include "fuzz_support.hpp"
#include "shell/json.hpp"
#include "shell/utf8.hpp"

namespace {

constexpr std::array<std::string_view, 3> kLeftOut = {"read_text_file", "write_text_file", "relaunch_app"};

ostrane::commands::LocalApiConfig closed_port() {
    ostrane::commands::LocalApiConfig config;
    config.host = "127.0.0.1";
    config.port = 1;  // nothing listens there: every call is refused at once
    config.pending_connect = config.connect = std::chrono::milliseconds(200);
    config.pending_read = config.read = std::chrono::milliseconds(200);
    config.pending_write = config.write = std::chrono::milliseconds(200);
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Settings and the registry store go to a folder of our own.
    char pattern[] = "/tmp/ostrane-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    static std::filesystem::path root;
    root = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    for (const char* sub : {"local", "roaming", "home", "data", "config"}) std::filesystem::create_directories(root / sub);
    ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    ::setenv("APPDATA", (root / "roaming").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrane;
    std::string_view rest = fuzz::as_text(data, size);
    const std::string_view name = fuzz::take_line(rest);
    if (!is_valid_utf8(name)) return 0;
    for (std::string_view left_out : kLeftOut)
        if (name == left_out) return 0;
    auto args = parse_json_strict(rest);
    if (!args) return 0;

    CommandRequest request;
    request.name = std::string(name);
    request.window_label = "main";
    request.args = std::move(*args);

    AppState state;
    state.backend_slot = std::make_shared<BackendSlot>();
    state.security_token = std::string(43, 'A');
    commands::CommandContext context{state, closed_port()};
    const CommandAnswer answer = commands::handle_command(request, context);
    // The answer, value or error text, crosses into the page as JSON.
    (void)(answer ? *answer : Json(answer.error())).dump();
    return 0;
}
