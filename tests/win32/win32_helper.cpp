// The child of the process tests. Modes (OSTRANE_HELPER_MODE):
//   dump      writes its working directory, then each variable named in
//             OSTRANE_HELPER_NAMES (separated by ';') as NAME=VALUE, one per
//             line in UTF-8, to the file OSTRANE_HELPER_OUT, and ends
//   sleep     sleeps until it is killed
//   parent    starts itself in sleep mode through the platform layer, writes
//             the child's process id to OSTRANE_HELPER_OUT, and sleeps
//   relaunch  with arguments: the first run (no OSTRANE_HELPER_OUT file yet)
//             writes "first" there and starts a copy of itself; the copy
//             appends its arguments, one per line
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/relaunch.hpp"
#include "platform/win32/text.hpp"

using namespace ostrane;

namespace {

std::string utf8(const std::wstring& text) { return platform::win32::to_utf8(text).value_or(std::string()); }

[[noreturn]] void sleep_forever() {
    for (;;) ::Sleep(1000);
}

void write_atomically(const std::filesystem::path& out, const std::string& text) {
    const auto temp = std::filesystem::path(out.native() + L".part");
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << text;
    }
    std::filesystem::rename(temp, out);
}

}  // namespace

int main() {
    const std::string mode = platform::env("OSTRANE_HELPER_MODE").value_or("");
    const auto out = platform::path_from_utf8(platform::env("OSTRANE_HELPER_OUT").value_or(""));
    if (mode == "dump") {
        std::string text = platform::path_to_utf8(std::filesystem::current_path()) + "\n";
        std::string names = platform::env("OSTRANE_HELPER_NAMES").value_or("");
        std::size_t start = 0;
        while (start <= names.size()) {
            const auto end = std::min(names.find(';', start), names.size());
            const std::string name = names.substr(start, end - start);
            if (!name.empty()) text += name + "=" + platform::env(name).value_or("<absent>") + "\n";
            start = end + 1;
        }
        write_atomically(out, text);
        return 0;
    }
    if (mode == "sleep") sleep_forever();
    if (mode == "parent") {
        auto exe = platform::executable_path();
        if (!exe) return 2;
        auto child = platform::spawn({*exe, {{"OSTRANE_HELPER_MODE", "sleep"}}, {}});
        if (!child) return 3;
        write_atomically(out, std::to_string(child->id()));
        sleep_forever();
    }
    if (mode == "relaunch") {
        if (!std::filesystem::exists(out)) {
            std::ofstream(out, std::ios::binary) << "first\n";
            return platform::start_copy_of_self() ? 0 : 4;
        }
        int argc = 0;
        wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
        std::string text;
        {
            std::ifstream in(out, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (int i = 1; i < argc; ++i) text += utf8(argv[i]) + "\n";
        ::LocalFree(argv);
        write_atomically(std::filesystem::path(out.native() + L".copy"), text);
        return 0;
    }
    return 1;
}
