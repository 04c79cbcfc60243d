// The shell against its floor, in one table: splash time and memory against the
// reference program (interleaved runs under a private X server), the command
// round trip, the hand-over and shutdown overheads, and the SHA-256 ratio.
// Usage: startup_bench [--rounds N] [--roundtrips N] [--markdown FILE]
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;
namespace fs = std::filesystem;

namespace {

// These are the paths of the reference program and the SHA-256 benchmark, supplied as macros when
// this file is compiled.
constexpr const char* kReference = OSTRANE_REFERENCE_SPLASH;
constexpr const char* kShaBench = OSTRANE_SHA256_BENCH;
constexpr const char* kMainTitle = "Ostrane";
// This is the shell's main window size. The reference is also run at this size, so its memory is
// compared with the shell while that window is on screen.
constexpr int kMainWidth = 1400, kMainHeight = 900;
// These are the fixed pauses in the hand-over and in shutdown. The table reports the measured time
// minus each pause as the overhead.
constexpr double kHandoverPauseMs = 800;
constexpr double kShutdownPauseMs = 500;
// Calls made before the measured ones, for the script engine to warm up.
constexpr int kWarmupCalls = 200;

// Trace timestamps are subtracted from this value, so both must come from the same monotonic
// clock.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TraceLine {
    std::string what, label;
    std::int64_t ns = 0;
};

// Each entry is three whitespace-separated fields: what, label and nanoseconds. Reading stops at
// the first triple that fails to parse, and a missing file gives an empty list.
std::vector<TraceLine> read_trace(const fs::path& file) {
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    TraceLine line;
    while (in >> line.what >> line.label >> line.ns) lines.push_back(line);
    return lines;
}

std::optional<std::int64_t> first(const std::vector<TraceLine>& trace, const std::string& what,
                                  const std::string& label) {
    for (const auto& t : trace)
        if (t.what == what && t.label == label) return t.ns;
    return std::nullopt;
}

std::optional<std::int64_t> wait_for(const fs::path& trace, const std::string& what, const std::string& label,
                                     std::chrono::milliseconds limit) {
    std::optional<std::int64_t> at;
    // The whole file is re-read on every poll until a matching entry appears. The captured value
    // is nullopt when the limit passes first.
    wait_until([&] { return (at = first(read_trace(trace), what, label)).has_value(); }, limit);
    return at;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // An even count averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives
    // 2.5. An empty list gives 0.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // This is nearest rank with rounding. For the 99th percentile of 1000 values, 0.99 × 999 + 0.5
    // = 989.51 truncates to index 989. The index is clamped to the last element.
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// A field of /proc/PID/status or smaps_rollup, in kB.
double proc_kb(int pid, const std::string& file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string key;
    double value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Only a line whose first word is the field followed by a colon, such as "VmHWM:", is
        // used; the trailing "kB" is never read. A missing file or field gives 0.
        if (fields >> key >> value && key == field + ":") return value;
    }
    return 0;
}

int parent_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses can itself contain spaces or parentheses, so the search uses
    // the last ')'. Skipping ") " leaves the state letter and then the parent pid.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// The process and its descendants, without the backend's branch: the shell's
// own footprint is the shell and its web processes.
std::vector<int> tree(int root) {
    // The parent map is taken from one scan of /proc. A process whose stat cannot be read is filed
    // under parent -1, which the walk never visits.
    std::map<int, std::vector<int>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        children[parent_of(pid)].push_back(pid);
    }
    std::vector<int> out, todo = {root};
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        std::error_code ec;
        const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
        // A process whose executable name starts with "ostrane_backend" is pruned, and so are all
        // its descendants. If the exe link cannot be read, the name is empty and the process is
        // kept.
        if (exe.rfind("ostrane_backend", 0) == 0) continue;
        out.push_back(pid);
        for (int child : children[pid]) todo.push_back(child);
    }
    return out;
}

struct Memory {
    double peak_rss_kb = 0, tree_pss_kb = 0;
};

Memory memory_of(int pid) {
    Memory m;
    // VmHWM is the peak resident size of this one process only. PSS is summed over the tree
    // because it splits shared pages among their sharers, so no page is counted twice.
    m.peak_rss_kb = proc_kb(pid, "status", "VmHWM");
    for (int p : tree(pid)) m.tree_pss_kb += proc_kb(p, "smaps_rollup", "Pss");
    return m;
}

std::vector<std::pair<std::string, std::string>> user_env(const XServer& x, const fs::path& user,
                                                          const fs::path& trace) {
    // Each run gets its own home and XDG folders inside its temporary directory. The runtime
    // folder is restricted to its owner, as XDG_RUNTIME_DIR requires.
    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(user / sub);
    fs::permissions(user / "run", fs::perms::owner_all);
    return {{"DISPLAY", x.display()},
            {"HOME", (user / "home").string()},
            {"XDG_DATA_HOME", (user / "data").string()},
            {"XDG_CONFIG_HOME", (user / "config").string()},
            {"XDG_CACHE_HOME", (user / "cache").string()},
            {"XDG_RUNTIME_DIR", (user / "run").string()},
            {"NO_AT_BRIDGE", "1"},
            {"OSTRANE_BENCH_TRACE", trace.string()}};
}

struct ReferenceRound {
    double splash_ms = 0;
    Memory memory;
};

// The reference at the splash's size, or at another (the main window's, for
// memory: the shell's is measured with that window on screen).
std::optional<ReferenceRound> run_reference(const XServer& x, int width = 500, int height = 400) {
    testing::TempDir user;
    const fs::path trace = user / "trace.txt";
    const auto env = user_env(x, user.path(), trace);
    // The start is taken just before the spawn, so the splash time spans exec to DOMContentLoaded.
    const std::int64_t start = now_ns();
    const int pid = spawn_process({kReference, "splash_ostrane.html", std::to_string(width), std::to_string(height)},
                                  env, user / "out.txt", user / "err.txt");
    const auto ready = wait_for(trace, "dom_ready", "reference", 30s);
    std::optional<ReferenceRound> round;
    if (ready) {
        std::this_thread::sleep_for(2s);
        round = ReferenceRound{static_cast<double>(*ready - start) / 1e6, memory_of(pid)};
    } else {
        std::fprintf(stderr, "reference: no DOMContentLoaded\n%s\n", testing::read_text(user / "err.txt").c_str());
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return round;
}

struct ShellRound {
    double splash_ms = 0, handover_ms = 0, shutdown_ms = 0;
    Memory memory;
    std::vector<double> round_trips_ms;
};

std::optional<ShellRound> run_shell(const XServer& x, const Installation& install, int round_trips) {
    testing::TempDir scratch;
    const fs::path trace = scratch / "trace.txt";
    const std::int64_t start = now_ns();
    ShellRun run(install, x,
                 {{"OSTRANE_BENCH_TRACE", trace.string()},
                  {"OSTRANE_DEMO_ENTRY", "/?roundtrips=" + std::to_string(kWarmupCalls + round_trips + 1)}});
    const auto fail = [&](const char* what) -> std::optional<ShellRound> {
        std::fprintf(stderr, "shell: %s\n%s\n", what, run.err().c_str());
        return std::nullopt;
    };
    // The waits follow the run's order: splash ready, then the main window shown, then the
    // round-trip record. Each step fails the round with the shell's error output.
    const auto splash = wait_for(trace, "dom_ready", "splashscreen", 30s);
    if (!splash) return fail("no DOMContentLoaded on the splash");
    const auto shown = wait_for(trace, "shown", "main", 60s);
    if (!shown) return fail("the main window was never shown");
    const auto done = [&] {
        for (const auto& r : run.records())
            if (r.value("event", "") == "record" && r["data"].value("kind", "") == "roundtrips-done") return true;
        return false;
    };
    if (!wait_until(done, 60s)) return fail("the round trips did not finish");

    ShellRound out;
    out.splash_ms = static_cast<double>(*splash - start) / 1e6;
    // The supervisor stops asking once health answers 200: the last health
    // request before the hand-over is the one that got it.
    std::int64_t healthy = 0;
    for (const auto& r : run.records())
        if (r.value("path", "") == "/health" && r.value("mono_ns", std::int64_t{0}) < *shown)
            healthy = r.value("mono_ns", std::int64_t{0});
    if (healthy == 0) return fail("no health request on record");
    out.handover_ms = static_cast<double>(*shown - healthy) / 1e6;

    // Sequential calls: the time between two arrivals is one whole round trip.
    std::vector<std::int64_t> arrivals;
    for (const auto& t : read_trace(trace))
        if (t.what == "message" && t.label == "main") arrivals.push_back(t.ns);
    const auto calls = static_cast<std::size_t>(round_trips + 1);
    if (arrivals.size() < calls) return fail("fewer bridge messages than calls");
    // Only the last round_trips + 1 arrivals are used, so the warm-up calls drop out. With 1201
    // arrivals and 1001 calls, i runs from 201 to 1200, giving 1000 intervals.
    for (std::size_t i = arrivals.size() - calls + 1; i < arrivals.size(); ++i)
        out.round_trips_ms.push_back(static_cast<double>(arrivals[i] - arrivals[i - 1]) / 1e6);

    std::this_thread::sleep_for(1s);
    out.memory = memory_of(run.pid());

    // A pidfd becomes readable when the process exits, so poll can wait for the exit without
    // reaping it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, run.pid(), 0));
    if (pidfd < 0) return fail("cannot watch the shell's exit");
    if (!request_close(x, kMainTitle)) {
        ::close(pidfd);
        return fail("cannot request the close");
    }
    pollfd exit_wait{pidfd, POLLIN, 0};
    const int ready = ::poll(&exit_wait, 1, 20000);
    // The end time is taken as soon as poll returns. Shutdown therefore runs from the traced close
    // request to the exit being seen.
    const std::int64_t ended = now_ns();
    ::close(pidfd);
    const auto asked = first(read_trace(trace), "close_requested", "main");
    if (ready != 1 || !asked) return fail("the shell did not end after the close request");
    out.shutdown_ms = static_cast<double>(ended - *asked) / 1e6;
    run.wait_exit(5s);
    return out;
}

struct ShaRatio {
    double ours = 0, openssl = 0;
};

std::optional<ShaRatio> sha_ratio() {
    testing::TempDir dir;
    const fs::path json = dir / "sha.json";
    // The filter keeps BM_Ours/ and BM_OpenSSL/ but not BM_OursPortable, since its name lacks
    // "BM_Ours/". Three repetitions produce aggregate rows, the JSON goes to a file, and console
    // output is discarded.
    const std::string command = std::string("'") + kShaBench +
                                "' --benchmark_filter='^BM_Ours/|^BM_OpenSSL/' --benchmark_repetitions=3 "
                                "--benchmark_out_format=json --benchmark_out='" +
                                json.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    const Json doc = Json::parse(testing::read_text(json), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    ShaRatio r;
    for (const auto& b : doc["benchmarks"]) {
        // Only median aggregate rows are used. A name starting with "BM_Ours/" fills ours, and any
        // other fills openssl.
        if (b.value("aggregate_name", "") != "median") continue;
        const std::string name = b.value("run_name", "");
        (name.rfind("BM_Ours/", 0) == 0 ? r.ours : r.openssl) = b.value("bytes_per_second", 0.0);
    }
    if (r.ours <= 0 || r.openssl <= 0) return std::nullopt;
    return r;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11, round_trips = 1000;
    std::string markdown;
    // Flags are read as pairs. A trailing flag with no value is ignored, an unknown flag skips its
    // value, and the counts are floored at 1 round and 10 round trips.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--roundtrips") round_trips = std::max(10, std::atoi(argv[i + 1]));
        else if (flag == "--markdown") markdown = argv[i + 1];
    }

    XServer x;
    Installation install;
    std::vector<ReferenceRound> refs, wide_refs;
    std::vector<ShellRound> shells;
    // One round of each first, not counted: it fills the page cache.
    std::fprintf(stderr, "warming up\n");
    // The warm-up results are discarded.
    run_reference(x);
    run_shell(x, install, 10);
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        // Interleaved, and the order alternates, so that drift in the machine
        // falls on both sides alike.
        for (int side = 0; side < 2; ++side) {
            // The first side alternates: round 0 runs the reference first and round 1 runs the
            // shell first. The reference side runs both window sizes.
            if ((side + round) % 2 == 0) {
                if (auto r = run_reference(x)) refs.push_back(*r);
                if (auto r = run_reference(x, kMainWidth, kMainHeight)) wide_refs.push_back(*r);
            } else if (auto s = run_shell(x, install, round_trips)) {
                shells.push_back(*s);
            }
        }
    }
    // A side whose runs all failed would make every ratio meaningless, so the program stops with
    // no table.
    if (refs.empty() || wide_refs.empty() || shells.empty()) {
        std::fprintf(stderr, "no complete round: nothing to report\n");
        return 1;
    }
    std::fprintf(stderr, "SHA-256 against OpenSSL\n");
    const auto sha = sha_ratio();

    // This takes the median of one field across every completed round of a side.
    const auto pick = [](const auto& list, auto field) {
        std::vector<double> v;
        for (const auto& item : list) v.push_back(field(item));
        return median(v);
    };
    const double splash_shell = pick(shells, [](const ShellRound& s) { return s.splash_ms; });
    const double splash_ref = pick(refs, [](const ReferenceRound& r) { return r.splash_ms; });
    // The memory figures are in kB, so dividing by 1024 gives MiB.
    const double rss_shell = pick(shells, [](const ShellRound& s) { return s.memory.peak_rss_kb; }) / 1024;
    const double rss_small = pick(refs, [](const ReferenceRound& r) { return r.memory.peak_rss_kb; }) / 1024;
    const double rss_ref = pick(wide_refs, [](const ReferenceRound& r) { return r.memory.peak_rss_kb; }) / 1024;
    const double pss_shell = pick(shells, [](const ShellRound& s) { return s.memory.tree_pss_kb; }) / 1024;
    const double pss_ref = pick(wide_refs, [](const ReferenceRound& r) { return r.memory.tree_pss_kb; }) / 1024;
    std::vector<double> trips;
    for (const auto& s : shells) trips.insert(trips.end(), s.round_trips_ms.begin(), s.round_trips_ms.end());
    const double trip_median = median(trips), trip_p99 = percentile(trips, 99);
    const double handover = pick(shells, [](const ShellRound& s) { return s.handover_ms; });
    const double shutdown = pick(shells, [](const ShellRound& s) { return s.shutdown_ms; });

    std::ostringstream table;
    table << "| Measure | Shell | Reference | Ratio or overhead | Goal | |\n|---|---|---|---|---|---|\n";
    // For example, a shell at 330 ms against a reference at 300 ms gives 1.10, which is met.
    table << "| Splash time, exec to DOMContentLoaded (median of " << shells.size() << " and " << refs.size()
          << " runs) | " << fixed(splash_shell, 0) << " ms | " << fixed(splash_ref, 0) << " ms | "
          << fixed(splash_shell / splash_ref, 2) << " | ≤ 1.10 | " << verdict(splash_shell / splash_ref <= 1.10)
          << " |\n";
    table << "| Peak RSS of the shell process after the hand-over (reference window 1400 × 900) | "
          << fixed(rss_shell, 1) << " MiB | " << fixed(rss_ref, 1) << " MiB | " << fixed(rss_shell / rss_ref, 2)
          << " | ≤ 1.10 | " << verdict(rss_shell / rss_ref <= 1.10) << " |\n";
    table << "| Peak RSS, the same against the reference at the splash's 500 × 400 | " << fixed(rss_shell, 1)
          << " MiB | " << fixed(rss_small, 1) << " MiB | " << fixed(rss_shell / rss_small, 2) << " | (shown) | |\n";
    table << "| PSS of the process tree (shell and web processes; reference 1400 × 900) | " << fixed(pss_shell, 1) << " MiB | "
          << fixed(pss_ref, 1) << " MiB | " << fixed(pss_shell / pss_ref, 2) << " | (shown) | |\n";
    table << "| Command round trip, " << trips.size() << " sequential `is_dev_mode` calls | median "
          << fixed(trip_median, 3) << " ms, p99 " << fixed(trip_p99, 3) << " ms | | | median ≤ 0.3 ms | "
          << verdict(trip_median <= 0.3) << " |\n";
    if (sha) {
        table << "| SHA-256 on 256 MiB, ours against OpenSSL | " << fixed(sha->ours / 1e9, 2) << " GB/s | "
              << fixed(sha->openssl / 1e9, 2) << " GB/s | " << fixed(sha->ours / sha->openssl, 2) << " | ≥ 0.95 | "
              << verdict(sha->ours / sha->openssl >= 0.95) << " |\n";
    } else {
        table << "| SHA-256 on 256 MiB, ours against OpenSSL | failed to run | | | ≥ 0.95 | NOT MET |\n";
    }
    // For example, a hand-over of 830 ms gives +30 ms, which is under 50 and met.
    table << "| Hand-over, backend's first 200 to the main window shown | " << fixed(handover, 1)
          << " ms | 800 ms pause | +" << fixed(handover - kHandoverPauseMs, 1) << " ms | < 50 ms | "
          << verdict(handover - kHandoverPauseMs < 50) << " |\n";
    table << "| Shutdown, close request to exit (cooperative backend) | " << fixed(shutdown, 1)
          << " ms | 500 ms pause | +" << fixed(shutdown - kShutdownPauseMs, 1) << " ms | < 100 ms | "
          << verdict(shutdown - kShutdownPauseMs < 100) << " |\n";

    std::printf("%s", table.str().c_str());
    // The same table is written to the markdown file only when --markdown named one.
    if (!markdown.empty()) std::ofstream(markdown) << table.str();
    return 0;
}
