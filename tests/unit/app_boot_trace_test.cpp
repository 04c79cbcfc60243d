/*
 * Tests the boot trace: the text of a line, the log file's place, reset, appending with an echo to
 * stderr, and behaviour when the file cannot be opened or two threads write at once. A line is
 * "[", the millisecond count right-aligned in seven places, " ms] ", the label, and CR LF. The
 * echo on stderr is the same line behind "[BOOT] " and ended by LF alone. All tests share one
 * boot.log, so each starts by resetting or removing it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "app/boot_trace.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::read_text;

TEST(BootTraceFormat, LineForms) {
    struct Case {
        boot_trace::Millis ms;
        const char* expected;
    };
    // Seven places hold up to 9999999. The eight-digit 12345678 widens the field instead of being
    // cut.
    const Case cases[] = {
        {0, "[      0 ms] boot_trace_init\r\n"},
        {42, "[     42 ms] boot_trace_init\r\n"},
        {9'999'999, "[9999999 ms] boot_trace_init\r\n"},
        {12'345'678, "[12345678 ms] boot_trace_init\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(boot_trace::format_mark(c.ms, "boot_trace_init"), c.expected);

    EXPECT_EQ(boot_trace::format_timed_mark(42, "verify_backend_integrity: sha256_done", 1234),
              "[     42 ms] verify_backend_integrity: sha256_done (took 1234 ms)\r\n");
    // The 128-bit count never wraps.
    const boot_trace::Millis huge = static_cast<boot_trace::Millis>(UINT64_MAX) * 10;
    // UINT64_MAX is 18446744073709551615, and ten times it is the 21-digit count expected, more
    // than 64 bits can hold.
    EXPECT_EQ(boot_trace::format_mark(huge, "x"), "[184467440737095516150 ms] x\r\n");
}

TEST(BootTrace, ResetEmptiesAndMarksAppendWithEcho) {
    const auto& path = boot_trace::path();
    // The log's folder must already exist before any mark is written.
    ASSERT_TRUE(std::filesystem::is_directory(path.parent_path()));
    EXPECT_EQ(path.filename(), "boot.log");
    EXPECT_EQ(path.parent_path().filename(), "logs");
    EXPECT_EQ(path.parent_path().parent_path().filename(), "Ostrane");

    ostrane::testing::write_text(path, "left over from the previous run\r\n");
    boot_trace::reset();
    EXPECT_EQ(read_text(path), "");

    ::testing::internal::CaptureStderr();
    boot_trace::mark("boot_trace_init");
    boot_trace::mark_timed("verify_backend_integrity: sha256_done", 7);
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string file = read_text(path);
    std::istringstream lines(file);
    std::string first;
    std::string second;
    // getline splits on LF only, so each line read back keeps its CR, hence the "\r" endings
    // below.
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(first.ends_with("ms] boot_trace_init\r")) << first;
    EXPECT_TRUE(second.ends_with("ms] verify_backend_integrity: sha256_done (took 7 ms)\r")) << second;
    // The first mark comes well under 9999999 ms after reset, so its line has the same length as
    // the zero-time one.
    EXPECT_EQ(first.size(), std::string("[      0 ms] boot_trace_init\r").size());

    // The echo is the file line without its CR LF, behind "[BOOT] ", ended by one LF.
    const std::string expected_echo =
        "[BOOT] " + first.substr(0, first.size() - 1) + "\n[BOOT] " + second.substr(0, second.size() - 1) + "\n";
    EXPECT_EQ(err, expected_echo);
    EXPECT_EQ(err.find('\r'), std::string::npos);
}

TEST(BootTrace, UnwritableFileLosesTheLineButStillEchoes) {
    const auto& path = boot_trace::path();
    std::filesystem::remove(path);
    // With a folder in the file's place, opening the log fails for both mark and reset. The folder
    // is removed at the end so later tests can write the log again.
    std::filesystem::create_directory(path);  // nothing can open a folder for appending
    ::testing::internal::CaptureStderr();
    boot_trace::mark("before_load_config");
    boot_trace::reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[BOOT] ["), std::string::npos);
    EXPECT_NE(err.find(" ms] before_load_config\n"), std::string::npos);
    std::filesystem::remove(path);
}

// 200 marks from each of two threads. Every line in the file must be one whole label with its
// prefix, and the count of 400 shows that no line was lost or split across two.
TEST(BootTrace, TwoThreadsNeverMixALine) {
    boot_trace::reset();
    constexpr int kPerThread = 200;
    ::testing::internal::CaptureStderr();
    auto writer = [](const char* label) {
        for (int i = 0; i < kPerThread; ++i) boot_trace::mark(label);
    };
    std::thread a(writer, "fastapi_thread: enter");
    std::thread b(writer, "after_load_config");
    a.join();
    b.join();
    (void)::testing::internal::GetCapturedStderr();

    std::istringstream lines(read_text(boot_trace::path()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const bool ok = line.ends_with("ms] fastapi_thread: enter\r") || line.ends_with("ms] after_load_config\r");
        EXPECT_TRUE(ok && line.front() == '[') << line;
    }
    EXPECT_EQ(count, 2 * kPerThread);
}
