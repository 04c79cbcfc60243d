/*
 * Runs the page's two whole-file commands, logging each request and its outcome and turning every
 * failure into an error answer whose text comes from the messages module.
 */
#include "commands/file_commands.hpp"

#include "commands/messages.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/log.hpp"
#include "shell/utf8.hpp"

namespace ostrane::commands {

CommandAnswer read_text_file(std::string_view path) {
    log::out(text::read_request_line(path));
    auto content = platform::read_file(platform::path_from_utf8(path));
    // Bytes that are not valid UTF-8 are treated as a failed read, so they take the same logging
    // and error path as an I/O failure.
    if (content && !is_valid_utf8(*content)) content = make_error(std::string(text::kNotUtf8));
    if (!content) {
        log::out(text::read_failed_line(content.error()));
        return make_error(text::read_failed(content.error()));
    }
    log::out(text::read_done_line(content->size()));
    return Json(std::move(content).value());
}

CommandAnswer write_text_file(std::string_view path, std::string_view content) {
    log::out(text::write_request_line(path, content.size()));
    // Through a temporary file renamed over the target: a failure part-way
    // leaves the old content whole instead of a truncated file.
    if (auto written = platform::write_file_atomic(platform::path_from_utf8(path), content); !written) {
        log::out(text::write_failed_line(written.error()));
        return make_error(text::write_failed(written.error()));
    }
    log::out(text::kWriteDoneLine);
    // Success answers JSON null rather than any content.
    return Json(nullptr);
}

}  // namespace ostrane::commands
