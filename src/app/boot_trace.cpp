/*
 * Keeps one boot start instant per process, set by whichever of start or elapsed_ms runs first,
 * and measures every mark from it. Each mark becomes a line with the elapsed milliseconds
 * right-aligned in seven columns, appended to boot.log and echoed to standard error with a "[BOOT]
 * " prefix. The log path is resolved once, creating its folder on the way, and reset empties the
 * file.
 */
#include "app/boot_trace.hpp"

#include <mutex>
#include <system_error>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "shell/log.hpp"

namespace ostrane::boot_trace {
namespace {

std::once_flag g_start_once;
Clock::time_point g_start;

std::string to_decimal(Millis value) {
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

void write(const std::string& line) {
    platform::append_whole(path(), line);
    std::string_view echo = line;
    // Trailing CR, LF, spaces and tabs are trimmed, so the echo carries no line end of its own.
    while (!echo.empty() && (echo.back() == '\r' || echo.back() == '\n' || echo.back() == ' ' || echo.back() == '\t'))
        echo.remove_suffix(1);
    log::err(std::string("[BOOT] ").append(echo));
}

}  // namespace

void start(Clock::time_point instant) {
    std::call_once(g_start_once, [instant] { g_start = instant; });
}

Millis elapsed_ms() {
    start(Clock::now());
    const auto since = Clock::now() - g_start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns <= 0) return 0;
    const auto total = static_cast<Millis>(ns);
    const Millis second = 1'000'000'000;
    // Whole seconds and the remainder are converted separately. For example, 2,345,678,901 ns
    // gives 2 × 1000 + 345 = 2345 ms.
    return (total / second) * 1000 + (total % second) / 1'000'000;
}

const std::filesystem::path& path() {
    static const std::filesystem::path resolved = [] {
        const auto folder = platform::boot_log_base() / "Ostrane" / "logs";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return folder / "boot.log";
    }();
    return resolved;
}

void reset() { platform::truncate_file(path()); }

std::string format_mark(Millis elapsed, std::string_view label) {
    std::string count = to_decimal(elapsed);
    std::string line = "[";
    // For example, 42 becomes "[     42 ms] label". A count of seven or more digits gets no
    // padding.
    if (count.size() < 7) line.append(7 - count.size(), ' ');
    line.append(count).append(" ms] ").append(label).append("\r\n");
    return line;
}

std::string format_timed_mark(Millis elapsed, std::string_view label, std::uint64_t took_ms) {
    std::string line = format_mark(elapsed, label);
    // This drops the two-character CR LF so the suffix can follow the label.
    line.resize(line.size() - 2);
    line.append(" (took ").append(to_decimal(took_ms)).append(" ms)\r\n");
    return line;
}

void mark(std::string_view label) { write(format_mark(elapsed_ms(), label)); }

void mark_timed(std::string_view label, std::uint64_t took_ms) {
    write(format_timed_mark(elapsed_ms(), label, took_ms));
}

}  // namespace ostrane::boot_trace
