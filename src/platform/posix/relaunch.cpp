#include "platform/relaunch.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace ostrane::platform {
namespace {

// The arguments the process was started with, argv[0] included, as the kernel
// keeps them: NUL-separated in /proc/self/cmdline.
Result<std::vector<std::string>> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return make_error("cannot read /proc/self/cmdline");
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            args.push_back(raw.substr(start));
            break;
        }
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) args.emplace_back("/proc/self/exe");
    return args;
}

}  // namespace

Status start_copy_of_self() {
    auto args = own_arguments();
    if (!args) return Error{args.error()};
    std::vector<char*> argv;
    for (auto& arg : *args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (const int err = posix_spawnattr_init(&attr); err != 0) return make_error(std::strerror(err));
    posix_spawn_file_actions_t actions;
    if (const int err = posix_spawn_file_actions_init(&actions); err != 0) {
        posix_spawnattr_destroy(&attr);
        return make_error(std::strerror(err));
    }
    // Its own session, so that it outlives this process and its terminal group;
    // no inherited descriptors beyond the standard streams, so that nothing this
    // process held open (sockets included) stays open in the copy.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // /proc/self/exe is the image actually running, even if its file was
    // replaced on disk since the start.
    pid_t pid = 0;
    const int err = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return make_error(std::strerror(err));
    return {};
}

}  // namespace ostrane::platform
