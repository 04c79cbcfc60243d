#include "platform/process.hpp"

#include <algorithm>
#include <cwctype>

#include "platform/win32/sweep_tools.hpp"
#include "platform/win32/text.hpp"

namespace ostrane::platform {

using win32::Handle;
using win32::last_error_text;

namespace {

// One job for every backend the shell starts. Its handle is never closed: the
// system closes it when the shell ends, however it ends, and the job's limit
// then ends every process in it.
HANDLE backend_job() {
    static const HANDLE job = [] {
        HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
        if (h == nullptr) return h;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(h);
            return HANDLE{nullptr};
        }
        return h;
    }();
    return job;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

std::wstring_view entry_name(std::wstring_view entry) {
    // Entries such as "=C:=C:\dir" keep the drive's directory; their name starts
    // after the leading '='.
    const auto eq = entry.find(L'=', 1);
    return entry.substr(0, eq);
}

// The inherited environment with the additions, as a Unicode environment block.
// Names compare without regard to case, as the system's own do.
Result<std::wstring> environment_block(const LaunchSpec& desc) {
    std::vector<std::pair<std::wstring, std::wstring>> additions;
    for (const auto& [name, value] : desc.environment) {
        auto wide_name = win32::to_wide(name);
        auto wide_value = win32::to_wide(value);
        if (!wide_name || !wide_value) return make_error("environment variable " + name + " is not valid Unicode");
        if (wide_name->empty() || wide_name->find(L'=') != std::wstring::npos || wide_name->find(L'\0') != std::wstring::npos ||
            wide_value->find(L'\0') != std::wstring::npos)
            return make_error("invalid environment variable " + name);
        // A later addition of the same name wins, as repeated sets would.
        std::erase_if(additions, [&](const auto& added) { return same_name(added.first, *wide_name); });
        additions.emplace_back(std::move(*wide_name), std::move(*wide_value));
    }

    std::vector<std::wstring> entries;
    if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = inherited; *p != L'\0'; p += std::wcslen(p) + 1) {
            std::wstring_view entry(p);
            const bool replaced = std::any_of(additions.begin(), additions.end(), [&](const auto& added) {
                return same_name(entry_name(entry), added.first);
            });
            if (!replaced) entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(inherited);
    }
    for (const auto& [name, value] : additions) entries.push_back(name + L"=" + value);
    // The block is expected sorted by name, without regard to case.
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto na = entry_name(a);
        const auto nb = entry_name(b);
        return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(), [](wchar_t x, wchar_t y) {
            return std::towupper(x) < std::towupper(y);
        });
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Handles a child may inherit: only those named here, never every inheritable
// handle the shell happens to hold.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) {
        for (HANDLE h : handles) {
            if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
            if (std::find(handles_.begin(), handles_.end(), h) != handles_.end()) continue;
            if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
            handles_.push_back(h);
        }
        if (handles_.empty()) return;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            storage_.clear();
            return;
        }
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            storage_.clear();
        }
    }
    ~InheritList() {
        if (!storage_.empty()) ::DeleteProcThreadAttributeList(list());
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    bool active() const { return !storage_.empty(); }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
};

struct Started {
    Handle process;
    Handle thread;
    DWORD pid = 0;
};

// CreateProcessW with the standard streams given (or the shell's own) and no
// other handle inherited.
Result<Started> create_process(const std::wstring& application, std::wstring command_line, DWORD flags,
                               const std::wstring* environment, const std::wstring& directory, HANDLE in, HANDLE out,
                               HANDLE err) {
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    InheritList inherit({in, out, err});
    if (inherit.active()) {
        info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = in;
        info.StartupInfo.hStdOutput = out;
        info.StartupInfo.hStdError = err;
        info.lpAttributeList = inherit.list();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok = ::CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr,
                                     nullptr, inherit.active() ? TRUE : FALSE, flags,
                                     environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr,
                                     directory.empty() ? nullptr : directory.c_str(), &info.StartupInfo, &pi);
    if (!ok) return make_error(last_error_text());
    Started started;
    started.process.reset(pi.hProcess);
    started.thread.reset(pi.hThread);
    started.pid = pi.dwProcessId;
    return started;
}

std::function<void(const win32::ToolRun&)>& tool_observer() {
    static std::function<void(const win32::ToolRun&)> observer;
    return observer;
}

std::wstring system_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows\\System32");
}

// The tool from the system folder, never from a search that starts in the
// current or the application's folder, where a file of the same name could wait.
std::wstring system_tool_path(const std::wstring& tool) {
    const std::wstring system = system_folder();
    for (const std::wstring& candidate : {system + L"\\" + tool + L".exe", system + L"\\wbem\\" + tool + L".exe"}) {
        const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    }
    return system + L"\\" + tool + L".exe";
}

}  // namespace

namespace win32 {

void set_tool_observer(std::function<void(const ToolRun&)> observer) { tool_observer() = std::move(observer); }

ToolRun run_system_tool(const std::wstring& tool, const std::vector<std::wstring>& args) {
    ToolRun run{tool, args, {}, false, 0};
    const std::wstring program = system_tool_path(tool);
    run.command_line = quote_argument(program);
    for (const auto& arg : args) run.command_line += L" " + quote_argument(arg);

    // Empty input: a pipe whose writing end is closed at once. Output and errors:
    // one pipe, read and thrown away while the tool runs so that it never blocks.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (::CreatePipe(&in_read, &in_write, &inheritable, 0)) {
        Handle input(in_read);
        ::CloseHandle(in_write);
        if (::CreatePipe(&out_read, &out_write, &inheritable, 0)) {
            Handle output_read(out_read);
            Handle output_write(out_write);
            ::SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
            auto started = create_process(program, run.command_line, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                          nullptr, {}, input.get(), output_write.get(), output_write.get());
            output_write.reset();
            input.reset();
            if (started) {
                run.started = true;
                char sink[4096];
                auto drain = [&] {
                    DWORD available = 0;
                    while (::PeekNamedPipe(output_read.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                        DWORD got = 0;
                        if (!::ReadFile(output_read.get(), sink, sizeof sink, &got, nullptr) || got == 0) break;
                    }
                };
                // Never a blocking read: a process the tool leaves behind could
                // hold the pipe open long after the tool itself has ended.
                while (::WaitForSingleObject(started->process.get(), 20) == WAIT_TIMEOUT) drain();
                drain();
                ::GetExitCodeProcess(started->process.get(), &run.exit_code);
            }
        }
    }
    if (tool_observer()) tool_observer()(run);
    return run;
}

}  // namespace win32

Status ChildProcess::terminate() {
    if (pid_ == 0 || handle_ == -1) return make_error("no process");
    const auto process = reinterpret_cast<HANDLE>(handle_);
    if (::TerminateProcess(process, 1)) return {};
    const DWORD err = ::GetLastError();
    // Ending a process that has already ended is not an error.
    if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return {};
    return make_error(win32::error_text(err));
}

Status ChildProcess::wait() {
    if (pid_ == 0 || handle_ == -1) return make_error("no process");
    if (::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE) == WAIT_FAILED)
        return make_error(last_error_text());
    reaped_ = true;
    return {};
}

void ChildProcess::release() noexcept {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    pid_ = 0;
    handle_ = -1;
    reaped_ = false;
}

Result<ChildProcess> spawn(const LaunchSpec& desc) {
    auto block = environment_block(desc);
    if (!block) return Error{block.error()};
    HANDLE job = backend_job();
    if (job == nullptr) return make_error(last_error_text());

    const std::wstring program = desc.program.native();
    // Suspended until it is in the job, so that nothing it starts escapes it.
    auto started = create_process(program, win32::quote_argument(program),
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, &*block,
                                  desc.working_directory.native(), ::GetStdHandle(STD_INPUT_HANDLE),
                                  ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
    if (!started) return Error{started.error()};
    if (!::AssignProcessToJobObject(job, started->process.get())) {
        const DWORD err = ::GetLastError();
        ::TerminateProcess(started->process.get(), 1);
        return make_error(win32::error_text(err));
    }
    ::ResumeThread(started->thread.get());
    return ChildProcess(started->pid, reinterpret_cast<std::intptr_t>(started->process.release()));
}

void kill_process_tree(std::uint32_t pid) {
    if (pid == 0 || pid == ::GetCurrentProcessId()) return;
    win32::run_system_tool(L"taskkill", {L"/F", L"/T", L"/PID", std::to_wstring(pid)});
}

void kill_by_image_name(std::string_view file_name) {
    auto name = win32::to_wide(file_name);
    if (!name || name->empty()) return;
    win32::run_system_tool(L"taskkill", {L"/F", L"/IM", *name});
}

void kill_python_uvicorn() {
    for (const wchar_t* image : {L"python.exe", L"pythonw.exe"}) {
        win32::run_system_tool(L"wmic", {L"process", L"where",
                                         std::wstring(L"commandline like '%uvicorn%main:app%' and name='") + image + L"'",
                                         L"delete"});
    }
}

}  // namespace ostrane::platform
