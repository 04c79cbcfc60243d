// The Windows side of the test helpers (see test_support.hpp). The registry
// is isolated too: each test process, and each IsolatedUser, sees a key of its
// own in place of HKEY_CURRENT_USER, so tests never meet the real user's
// settings nor each other's when they run at once.
#include <windows.h>

#include <memory>
#include <vector>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/win32/text.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

// Converts through the platform helper; narrow below turns a failed conversion into an empty
// string instead of an error.
std::wstring wide(const std::string& utf8) { return platform::win32::widen(utf8); }
std::string narrow(const std::wstring& text) { return platform::win32::to_utf8(text).value_or(std::string()); }

// Tells an absent variable (nullopt) from one set to an empty value: a zero size with any error
// other than not-found is taken as a present but empty variable.
std::optional<std::wstring> get_env(const std::wstring& name) {
    const DWORD n = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
    // The first call reports a size that counts the terminating null. The second call returns the
    // length without it, so the resize drops that null.
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), n);
    value.resize(got);
    return value;
}

// Two draws written one after the other as decimal digits. Nothing rules out a repeat, which is
// why TempDir retries on a name that is already taken.
std::wstring random_name() {
    std::random_device rd;
    return std::to_wstring(rd()) + std::to_wstring(rd());
}

// The parent of every private stand-in, opened through the real hive before
// any redirect is in force; a real handle, which no redirect changes.
HKEY tests_root() {
    // Built on the first call, and only once even with threads. ProcessIsolation makes that call
    // before it installs any override, so the key lands in the real hive. The handle is never
    // closed. If creation throws, the static stays unset and the next call tries again.
    static HKEY root = [] {
        HKEY h = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OstraneTests", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create the tests' registry key");
        return h;
    }();
    return root;
}

// A private stand-in for HKEY_CURRENT_USER, in force from its creation until
// another one replaces it; removed at the end of its scope.
class RegistryRedirect {
public:
    RegistryRedirect() {
        // The process id in the name keeps test processes that run at once from sharing a subkey.
        // The random part keeps several redirects in one process apart.
        name_ = std::to_wstring(::GetCurrentProcessId()) + L"-" + random_name();
        if (::RegCreateKeyExW(tests_root(), name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create a private registry key");
        // From here on, every use of HKEY_CURRENT_USER in this process reaches key_ instead.
        if (::RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect the current user's registry");
    }
    // Passing nullptr restores the real hive, not whichever redirect was in force before this one.
    // The subkey is then emptied and removed under the real parent handle.
    ~RegistryRedirect() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(key_);
        ::RegDeleteTreeW(tests_root(), name_.c_str());
        ::RegDeleteKeyW(tests_root(), name_.c_str());
    }
    // Not copyable: each copy would close the same handle and delete the same subkey in its
    // destructor.
    RegistryRedirect(const RegistryRedirect&) = delete;
    RegistryRedirect& operator=(const RegistryRedirect&) = delete;

private:
    std::wstring name_;
    HKEY key_ = nullptr;
};

// GetTempPathW returns the length without the null, and the path ends in a backslash. A return of
// zero gives an empty path.
std::filesystem::path temp_base() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace

TempDir::TempDir() {
    const auto base = temp_base();
    // create_directory returns false when the name already exists, which moves on to a new name.
    // Other failures throw from create_directory itself. After 100 taken names the constructor
    // gives up.
    for (int i = 0; i < 100; ++i) {
        auto candidate = base / (L"ostrane-test-" + random_name());
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing, and a folder still in use is
    // simply left behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Only the first value seen for a name is kept. After several set or unset calls, the destructor
// still brings back the value from before the guard touched it, with absent and empty kept apart.
void EnvGuard::remember(const std::string& name) {
    for (const auto& [saved, _] : saved_)
        if (saved == name) return;
    auto old = get_env(wide(name));
    saved_.emplace_back(name, old ? std::optional<std::string>(narrow(*old)) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
    remember(name);
    ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void EnvGuard::unset(const std::string& name) {
    remember(name);
    ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

// Each saved variable gets back its old text, or is removed again by passing nullptr when it was
// absent.
EnvGuard::~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        ::SetEnvironmentVariableW(wide(it->first).c_str(), it->second ? wide(*it->second).c_str() : nullptr);
}

IsolatedUser::IsolatedUser() {
    // The "data" and "config" folders are created but get no variable here. The four variables are
    // set through env_, so they return to their old values when the IsolatedUser ends.
    for (const char* sub : {"local", "roaming", "home", "data", "config"})
        std::filesystem::create_directories(dir_ / sub);
    env_.set("LOCALAPPDATA", narrow((dir_ / "local").native()));
    env_.set("APPDATA", narrow((dir_ / "roaming").native()));
    env_.set("USERPROFILE", narrow((dir_ / "home").native()));
    env_.set("HOME", narrow((dir_ / "home").native()));
    // A fresh registry stand-in, in force until the next IsolatedUser; all are
    // removed when the test process ends.
    static std::vector<std::unique_ptr<RegistryRedirect>> registries;
    // Each redirect is kept in the static vector, so it outlives this IsolatedUser. Only the next
    // IsolatedUser's redirect replaces it, and all are destroyed at process exit.
    registries.push_back(std::make_unique<RegistryRedirect>());
}

namespace {
// Reads until ReadFile fails, as it does on a pipe once every write end is closed, or until it
// returns zero bytes. It owns the handle and closes it.
std::string drain(HANDLE pipe) {
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    ::CloseHandle(pipe);
    return out;
}
}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_directory) {
    // The pipe handles are created inheritable. The read ends are then made private so that the
    // child receives only the write ends.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&out_read, &out_write, &sa, 0) || !::CreatePipe(&err_read, &err_write, &sa, 0))
        throw std::runtime_error("pipe");
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    // Standard input comes from NUL, so a child that reads it sees end of file at once instead of
    // waiting.
    HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                   nullptr);
    // The program path is also the first argument of the command line. CreateProcessW may write
    // into that buffer, hence the mutable data() below.
    std::wstring command_line = platform::win32::quote_argument(program.native());
    for (const auto& arg : args) command_line += L" " + platform::win32::quote_argument(wide(arg));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    // Handles are inherited so that the child gets the pipes and NUL. The environment pointer is
    // null, so the child sees this process's variables, including the isolated folders. An empty
    // working_directory keeps the parent's current folder. The parent's write ends are closed
    // right after in both outcomes; otherwise drain would never see end of file.
    const BOOL ok = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                     working_directory.empty() ? nullptr : working_directory.c_str(), &si, &pi);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    ::CloseHandle(null_in);
    RunResult result;
    if (!ok) {
        ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        // A failed launch reports 127, the status POSIX shells give a command they cannot start,
        // with empty out and err.
        result.status = 127;
        return result;
    }
    // stderr is read on its own thread while stdout is read here. Reading one pipe to its end
    // while the other fills would stall a child that writes much to both. The join comes before
    // result is returned.
    std::thread err_reader([&] { result.err = drain(err_read); });
    result.out = drain(out_read);
    err_reader.join();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    // The exit code is read only after the wait. A code above INT_MAX wraps to a negative int in
    // the cast below.
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    result.status = static_cast<int>(code);
    return result;
}

namespace {
// Every test process starts with its per-user folders and its registry in
// places of its own (see test_support.cpp for the POSIX side).
struct ProcessIsolation {
    // The members root and registry are built before this body runs, so the registry redirect is
    // already in force when the folders are made. Folder errors are ignored. The variables are set
    // directly and never restored.
    ProcessIsolation() {
        root = temp_base() / (L"ostrane-test-user-" + std::to_wstring(::GetCurrentProcessId()));
        std::error_code ec;
        for (const char* sub : {"local", "roaming", "home"}) std::filesystem::create_directories(root / sub, ec);
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", (root / "local").c_str());
        ::SetEnvironmentVariableW(L"APPDATA", (root / "roaming").c_str());
        ::SetEnvironmentVariableW(L"USERPROFILE", (root / "home").c_str());
        ::SetEnvironmentVariableW(L"HOME", (root / "home").c_str());
    }
    // This body runs before the members are destroyed, so the folder goes first and the registry
    // redirect is undone afterwards.
    ~ProcessIsolation() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    RegistryRedirect registry;
};
// A namespace-scope object, built during static initialization before main, so before any test
// runs.
const ProcessIsolation g_isolation;
}  // namespace

std::filesystem::path test_binary_dir() {
    wchar_t buffer[32768];
    // A null module means this executable. 32768 characters is the longest path the wide Windows
    // calls accept.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

}  // namespace ostrane::testing
