/*
 * Follows a chain of symbolic links to the file it finally names, stopping after 40 hops so that a
 * loop of links cannot spin forever.
 */
#include "platform/file_targets.hpp"

#include <system_error>


namespace ostrane::platform {

std::filesystem::path final_link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(current, ec)) return current;
        auto next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        // A relative link target is resolved against the folder holding the link, not against the
        // working directory.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

}  // namespace ostrane::platform
