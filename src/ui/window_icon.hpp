#pragma once
// The application icon, built into the executable as PNG bytes.
#include <span>
#include <string_view>

namespace ostrane::ui::icon {

struct EmbeddedFile {
    std::string_view name;
    std::string_view content;
};

std::span<const EmbeddedFile> embedded_icons();

}  // namespace ostrane::ui::icon
