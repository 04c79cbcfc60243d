#pragma once
// Pieces of the atomic file replacement that both systems share.
#include <filesystem>

namespace ostrane::platform {

// The file the bytes must finally land in: a symbolic link is followed to its
// final target, so that the link itself stays in place.
std::filesystem::path final_link_target(const std::filesystem::path& path);

}  // namespace ostrane::platform
