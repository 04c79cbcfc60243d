#pragma once
// File operations whose guarantees differ between systems.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace ostrane::platform {

// Appends the bytes with a single write on a handle opened for appending (and, on
// Windows, shared for reading, writing and deleting), creating the file if
// missing. Two processes or threads appending at once never mix their lines.
bool append_whole(const std::filesystem::path& path, std::string_view bytes) noexcept;

// Creates the file if missing and cuts it to zero length.
bool truncate_file(const std::filesystem::path& path) noexcept;

// Reads the whole file. The error is the system's description.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content with the bytes so that any failure or crash leaves
// either the old content or the new, never a torn file: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary file
// is renamed over the target. A symbolic link is written through to its final
// target (the link stays); an existing file keeps its permission bits. The
// parent folder must exist. The error is the system's description.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace ostrane::platform
