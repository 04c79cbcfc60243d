/*
 * Implements the POSIX file operations on raw descriptors. Fd closes a descriptor on every return
 * path, and write_all retries short and interrupted writes. write_file_atomic combines both with
 * final_link_target and random_hex: it writes a hidden temporary file beside the target, syncs it
 * and renames it over the target. append_whole and truncate_file each open, act and close in one
 * call and report only success or failure.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_targets.hpp"
#include "platform/random.hpp"

namespace ostrane::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Owns one descriptor. release() hands it out so that close can be called and checked directly,
// after which the destructor does nothing.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Loops because write may store fewer bytes than asked. On failure, errno is left set for the
// caller to report.
bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool append_whole(const std::filesystem::path& path, std::string_view bytes) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write call: O_APPEND makes the kernel place the whole buffer at the end
    // atomically with respect to other appenders.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    // A short write counts as failure; any bytes that did land stay in the file.
    return n == static_cast<ssize_t>(bytes.size());
}

bool truncate_file(const std::filesystem::path& path) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return make_error(errno_text(errno));
    struct stat st {};
    // Opening a folder read-only succeeds, so a folder is rejected here with EISDIR.
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return make_error(errno_text(EISDIR));
    std::string content;
    char buffer[65536];
    // Reads in 64 KiB chunks until read returns 0, retrying on EINTR. The size from fstat is not
    // relied on, so a file whose length changes during the read is still read to its end.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(errno_text(errno));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path target = final_link_target(path);
    // A bare file name has no parent, so the temporary file then goes in the working directory.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return make_error(errno_text(EISDIR));
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) != 0) return make_error(errno_text(errno));
    if (!S_ISDIR(parent.st_mode)) return make_error(errno_text(ENOTDIR));

    // Only the start of the name: the full name plus the suffix could pass the
    // system's limit on a name that the target itself still fits in.
    const std::string stem = target.filename().string().substr(0, 64);
    // For the target notes.txt the temporary name looks like .notes.txt.<random>.tmp. The random
    // part together with O_EXCL keeps two writers from ever sharing one temporary file.
    const std::filesystem::path temp = folder / ("." + stem + "." + random_hex(8) + ".tmp");
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits. A
    // new file asks for 0666, which the umask then narrows.
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) return make_error(errno_text(errno));

    // Each failure after the temporary file exists removes it, so no stray .tmp files are left
    // behind. errno is passed in as an argument, so it is read before unlink can change it.
    auto fail = [&](int err) -> Status {
        ::unlink(temp.c_str());
        return make_error(errno_text(err));
    };
    // The umask narrowed the mode given to open(); an existing file keeps its own bits.
    if (exists && ::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!write_all(fd.get(), bytes)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    // close is checked because some file systems report write errors only there. release stops Fd
    // from closing the descriptor a second time.
    if (::close(fd.release()) != 0) return fail(errno);
    // rename replaces the target in one step only within one file system, which is why the
    // temporary file is created in the target's own folder.
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the folder is not reported, since the new content is already in
    // place.
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace ostrane::platform
