#pragma once
// The system tools of the leftover sweep. Internal to the win32 layer; the
// header exists so that tests can watch what the sweep starts.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrane::platform::win32 {

struct ToolRun {
    std::wstring tool;               // "taskkill" or "wmic"
    std::vector<std::wstring> args;  // as the tool receives them, one by one
    std::wstring command_line;       // as handed to CreateProcessW
    bool started = false;
    DWORD exit_code = 0;
};

// Runs the tool from the system folder, with no window, empty input and its
// output read and thrown away, and waits for it to end.
ToolRun run_system_tool(const std::wstring& tool, const std::vector<std::wstring>& args);

// Sees every run of the sweep; for tests. Not thread-safe: set it before sweeping.
void set_tool_observer(std::function<void(const ToolRun&)> observer);

}  // namespace ostrane::platform::win32
