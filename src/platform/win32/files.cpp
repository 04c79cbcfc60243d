#include "platform/files.hpp"

#include <climits>
#include <mutex>

#include "platform/environment.hpp"
#include "platform/file_targets.hpp"
#include "platform/random.hpp"
#include "platform/win32/text.hpp"

namespace ostrane::platform {

using win32::Handle;
using win32::last_error_text;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool write_all(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

bool append_whole(const std::filesystem::path& path, std::string_view bytes) noexcept {
    if (bytes.size() > UINT_MAX) return false;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
    // the file, atomically with respect to other appenders. Wine emulates the
    // append with a separate seek, so two threads can land on one offset there;
    // the lock keeps this process's own threads apart on every system.
    static std::mutex appending;
    std::lock_guard lock(appending);
    Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return ok && written == bytes.size();
}

bool truncate_file(const std::filesystem::path& path) noexcept {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file.valid()) return false;
    return ::SetEndOfFile(file.get()) != 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file.valid()) return make_error(last_error_text());
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return make_error(last_error_text());
        if (got == 0) break;
        content.append(buffer, got);
    }
    return content;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path target = final_link_target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    const DWORD target_attributes = ::GetFileAttributesW(target.c_str());
    if (target_attributes != INVALID_FILE_ATTRIBUTES && (target_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return make_error(win32::error_text(ERROR_ACCESS_DENIED));
    const DWORD folder_attributes = ::GetFileAttributesW(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES) return make_error(last_error_text());
    if (!(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) return make_error(win32::error_text(ERROR_DIRECTORY));

    // Only the start of the name: the full name plus the suffix could pass the
    // system's limit on a name that the target itself still fits in.
    const std::wstring stem = target.filename().native().substr(0, 64);
    const std::filesystem::path temp = folder / (L"." + stem + L"." + path_from_utf8(random_hex(8)).native() + L".tmp");
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return make_error(last_error_text());

    auto fail = [&](DWORD err) -> Status {
        file.reset();
        ::DeleteFileW(temp.c_str());
        return make_error(win32::error_text(err));
    };
    if (!write_all(file.get(), bytes)) return fail(::GetLastError());
    if (!::FlushFileBuffers(file.get())) return fail(::GetLastError());
    file.reset();
    // Write-through: the call returns once the rename itself is on disk.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return {};
}

}  // namespace ostrane::platform
