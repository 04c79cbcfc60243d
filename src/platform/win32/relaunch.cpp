#include "platform/relaunch.hpp"

#include "platform/environment.hpp"
#include "platform/win32/text.hpp"

namespace ostrane::platform {

Status start_copy_of_self() {
    auto exe = executable_path();
    if (!exe) return make_error(win32::last_error_text());
    // The command line exactly as this process received it: the same arguments,
    // whatever quoting the starter used.
    std::wstring command_line = ::GetCommandLineW();
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION pi{};
    // No handle is inherited. Out of any job this process is in, where the job
    // allows it, so that the copy does not end with this process.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
    BOOL ok = ::CreateProcessW(exe->c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &info, &pi);
    if (!ok && ::GetLastError() == ERROR_ACCESS_DENIED)
        ok = ::CreateProcessW(exe->c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                              &info, &pi);
    if (!ok) return make_error(win32::last_error_text());
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

}  // namespace ostrane::platform
