#pragma once
// Timing log of a start: one line per mark in boot.log (emptied at each start)
// and echoed to standard error. Never fails its caller; safe from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrane::boot_trace {

using Clock = std::chrono::steady_clock;
// 128 bits, so that no elapsed time can overflow.
__extension__ typedef unsigned __int128 Millis;

// Records the boot start if it is not set yet.
void start(Clock::time_point instant);
// Empties the file left by the previous run.
void reset();
void mark(std::string_view label);
void mark_timed(std::string_view label, std::uint64_t took_ms);
// Milliseconds since the boot start, setting the start first if needed.
Millis elapsed_ms();

// The file, resolved once per process (its folder is created then).
const std::filesystem::path& path();

// The line forms of the file, with their CR LF ending.
std::string format_mark(Millis elapsed_ms, std::string_view label);
std::string format_timed_mark(Millis elapsed_ms, std::string_view label, std::uint64_t took_ms);

}  // namespace ostrane::boot_trace
