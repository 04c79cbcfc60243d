#pragma once
// The pages built into the executable, and how a requested name is found.
#include <span>
#include <string>
#include <string_view>

namespace ostrane::pages {

struct EmbeddedFile {
    std::string_view name;  // relative path, "/"-separated
    std::string_view content;
};

std::span<const EmbeddedFile> embedded_files();

// The page for a requested path: the name itself, then name + ".html", then
// name + "/index.html", and at last "index.html". Null only when not even
// "index.html" is embedded.
const EmbeddedFile* find_page(std::string_view requested);

// The media type served for a file name.
std::string_view mime_type(std::string_view name);

// The page as served: the style-nonce placeholder replaced by the nonce.
std::string prepare_page(const EmbeddedFile& file, std::string_view nonce);

inline constexpr std::string_view kStyleNoncePlaceholder = "__OSTRANE_STYLE_NONCE__";

}  // namespace ostrane::pages
