/*
 * Looks up the pages compiled into the executable, picks a media type from the file suffix, and
 * fills the style-nonce placeholder in HTML pages. find_page tries candidate names in a fixed
 * order, matching them exactly against embedded_files(), and falls back to index.html. mime_type
 * and prepare_page look only at the file name's suffix.
 */
#include "ui/page_store.hpp"

#include <array>
#include <utility>

namespace ostrane::pages {
namespace {

const EmbeddedFile* exact(std::string_view name) {
    for (const auto& file : embedded_files())
        if (file.name == name) return &file;
    return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const EmbeddedFile* find_page(std::string_view requested) {
    while (!requested.empty() && requested.front() == '/') requested.remove_prefix(1);
    // Leading slashes are stripped first: "//docs" is tried as "docs", "docs.html",
    // "docs/index.html", then "index.html". An empty request goes straight to "index.html".
    std::string name(requested);
    if (!name.empty()) {
        if (const auto* file = exact(name)) return file;
        if (const auto* file = exact(name + ".html")) return file;
        std::string folder = name;
        // A name that already ends in '/' gets no second one, so "docs/" tries "docs/index.html".
        if (!folder.empty() && folder.back() != '/') folder.push_back('/');
        if (const auto* file = exact(folder + "index.html")) return file;
    }
    return exact("index.html");
}

std::string_view mime_type(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    // The first matching suffix in table order wins. Matching is case-sensitive, so "A.PNG" is
    // served as application/octet-stream.
    for (const auto& [suffix, type] : kTypes)
        if (ends_with(name, suffix)) return type;
    return "application/octet-stream";
}

std::string prepare_page(const EmbeddedFile& file, std::string_view nonce) {
    std::string content(file.content);
    // Only names ending in ".html" are changed; ".htm" pages and other files are returned as they
    // are.
    if (!ends_with(file.name, ".html")) return content;
    for (std::size_t at = content.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = content.find(kStyleNoncePlaceholder, at + nonce.size())) {
        content.replace(at, kStyleNoncePlaceholder.size(), nonce);
    }
    return content;
}

}  // namespace ostrane::pages
