// File operations of the page API. Every path is taken as given (absolute, or
// relative to the shell's current folder); writes replace the file atomically.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "page_api/page_api.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/utf8.hpp"

namespace ostrane::page_api::files {
namespace fs = std::filesystem;
namespace {

// Messages take the form "<what> <path>: <why>", for example "cannot read notes.txt: it is a
// folder".
Error failed(std::string_view what, const std::string& path, std::string_view why) {
    return Error{std::string(what) + " " + path + ": " + std::string(why)};
}

Error failed(std::string_view what, const std::string& path, const std::error_code& ec) {
    return failed(what, path, ec.message());
}

// An empty path is refused before conversion; a conversion error is passed up unchanged.
Result<fs::path> to_path(const std::string& path) {
    if (path.empty()) return make_error("the path is empty");
    return platform::path_from_utf8(path);
}

// The error from is_directory is ignored; a path that cannot be examined counts as not a folder,
// and read_file then reports the failure.
Result<std::string> read_regular(const std::string& path, std::string_view what) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    if (fs::is_directory(*p, ec)) return failed(what, path, "it is a folder");
    auto bytes = platform::read_file(*p);
    if (!bytes) return failed(what, path, bytes.error());
    return bytes;
}

// Success is reported as a JSON null, which is what every write operation returns to the page.
Result<Json> write(const std::string& path, std::string_view bytes) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    if (auto done = platform::write_file_atomic(*p, bytes); !done) return failed("cannot write", path, done.error());
    return Json(nullptr);
}

}  // namespace

Result<Json> read_text(const std::string& path) {
    auto bytes = read_regular(path, "cannot read");
    if (!bytes) return Error{bytes.error()};
    // The whole file is checked, so a single invalid sequence anywhere refuses the read.
    if (!is_valid_utf8(*bytes)) return failed("cannot read", path, "the file is not valid UTF-8 text");
    return Json(std::move(*bytes));
}

Result<Json> read_bytes(const std::string& path) {
    auto bytes = read_regular(path, "cannot read");
    if (!bytes) return Error{bytes.error()};
    Json out = Json::array();
    // Iterating as unsigned char makes a 0xFF byte come out as 255, not -1.
    for (const unsigned char b : *bytes) out.push_back(b);
    return out;
}

Result<Json> write_text(const std::string& path, const std::string& contents) { return write(path, contents); }

Result<Json> write_bytes(const std::string& path, const Json& bytes) {
    // Every element is checked before anything is written, so one bad element such as 1.5, -1 or
    // "7" refuses the whole write and leaves the file untouched.
    if (!bytes.is_array()) return make_error("the bytes must be an array of numbers from 0 to 255");
    std::string raw;
    raw.reserve(bytes.size());
    for (const Json& b : bytes) {
        if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
            return make_error("the bytes must be an array of numbers from 0 to 255");
        raw.push_back(static_cast<char>(b.get<int>()));
    }
    return write(path, raw);
}

Result<Json> read_dir(const std::string& path) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    // An error while examining the path counts as "not a folder".
    if (!fs::is_directory(*p, ec)) return failed("cannot list", path, "it is not a folder");
    Json entries = Json::array();
    // Iteration stops at the first error, which is reported after the loop; any entries gathered
    // before it are discarded.
    for (fs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        Json entry = Json::object();
        entry["name"] = platform::path_to_utf8(it->path().filename());
        entry["path"] = platform::path_to_utf8(it->path());
        // type_ec is ignored, so an entry whose type cannot be read shows false for that flag.
        entry["isDirectory"] = it->is_directory(type_ec);
        entry["isFile"] = it->is_regular_file(type_ec);
        entry["isSymlink"] = it->is_symlink(type_ec);
        entries.push_back(std::move(entry));
    }
    if (ec) return failed("cannot list", path, ec);
    // Sorting by name makes the order independent of the directory's own order; the comparison is
    // bytewise, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return entries;
}

Result<Json> create_dir(const std::string& path, bool recursive) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    if (recursive) {
        fs::create_directories(*p, ec);
        // create_directories does not fail when the path already exists, so this check tells an
        // existing folder (success) from a file of that name.
        if (!ec && !fs::is_directory(*p, ec)) return failed("cannot create the folder", path, "a file is in the way");
    } else if (!fs::create_directory(*p, ec) && !ec) {
        return failed("cannot create the folder", path, "it already exists");
    }
    if (ec) return failed("cannot create the folder", path, ec);
    return Json(nullptr);
}

Result<Json> remove_dir(const std::string& path, bool recursive) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    // A link to a folder is not the folder: remove_all must never follow it.
    if (fs::is_symlink(*p, ec) || !fs::is_directory(*p, ec))
        return failed("cannot remove the folder", path, "it is not a folder");
    if (recursive)
        fs::remove_all(*p, ec);
    else
        fs::remove(*p, ec);
    if (ec) return failed("cannot remove the folder", path, ec);
    return Json(nullptr);
}

Result<Json> copy_file(const std::string& from, const std::string& to) {
    // The source is read whole and then written through the atomic write, so a folder as the
    // source is refused, and the target is replaced rather than partly written.
    auto bytes = read_regular(from, "cannot copy");
    if (!bytes) return Error{bytes.error()};
    return write(to, *bytes);
}

Result<Json> rename_file(const std::string& from, const std::string& to) {
    auto source = to_path(from);
    if (!source) return Error{source.error()};
    auto target = to_path(to);
    if (!target) return Error{target.error()};
    std::error_code ec;
    fs::rename(*source, *target, ec);
    // The error message names only the source path.
    if (ec) return failed("cannot rename", from, ec);
    return Json(nullptr);
}

Result<Json> remove_file(const std::string& path) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    // symlink_status examines the link itself, so a link to a folder is removed as a link, while a
    // real folder is refused.
    const auto status = fs::symlink_status(*p, ec);
    if (ec) return failed("cannot remove", path, ec);
    if (fs::is_directory(status)) return failed("cannot remove", path, "it is a folder");
    fs::remove(*p, ec);
    if (ec) return failed("cannot remove", path, ec);
    return Json(nullptr);
}

Result<Json> exists(const std::string& path) {
    auto p = to_path(path);
    if (!p) return Error{p.error()};
    std::error_code ec;
    // With an error_code, fs::exists returns false when the status cannot be read, so the page
    // gets false rather than an error.
    return Json(fs::exists(*p, ec));
}

}  // namespace ostrane::page_api::files
