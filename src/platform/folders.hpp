#pragma once
// Where the shell keeps its per-user files. The whole mapping lives here:
//
//   boot log base   LOCALAPPDATA, else [Linux: XDG_DATA_HOME, else ~/.local/share], else the temp folder
//   settings base   LOCALAPPDATA, else APPDATA, else [Linux: XDG_DATA_HOME, else ~/.local/share], else "."
//   user registry   [Linux only: XDG_CONFIG_HOME, else ~/.config]/ostrane/registry  (Windows: HKEY_CURRENT_USER)
//
// On Windows the bracketed steps do not exist. On Linux the per-user data folder
// comes before the temp folder or ".": a folder shared by all users would let
// another local user plant a link that the shell then truncates or writes.
// A variable that is unset, empty, not valid UTF-8, or (for the XDG ones) not an
// absolute path counts as absent.
#include <filesystem>
#include <optional>

namespace ostrane::platform {

std::filesystem::path boot_log_base();
std::filesystem::path settings_base();

// The per-user data folder of the Linux steps above, when one can be found.
std::optional<std::filesystem::path> user_data_home();
// The per-user configuration folder (XDG_CONFIG_HOME, else ~/.config).
std::optional<std::filesystem::path> user_config_home();

}  // namespace ostrane::platform
