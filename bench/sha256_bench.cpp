// Throughput of the shell's SHA-256 on a 256 MiB buffer, against OpenSSL's.
// Prints the ratio (ours / OpenSSL) after the table; the goal is 0.95 or more.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "backend/sha256.hpp"

namespace {

using ostrane::backend::Sha256;

// 256 shifted left by 20 is 268,435,456 bytes, which is 256 MiB.
constexpr std::size_t kBufferSize = std::size_t{256} << 20;

const std::vector<std::uint8_t>& buffer() {
    // The buffer is built once, on the first call, from a shift-and-xor generator with a fixed
    // seed. Each byte is the low byte of the state, so every run and every benchmark hashes
    // identical contents.
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kBufferSize);
        std::uint32_t x = 0x12345678;
        for (auto& b : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        return v;
    }();
    return data;
}

void hash_ours(benchmark::State& state, Sha256::Engine engine) {
    const auto& data = buffer();
    // This relies on engine() reporting the engine the hasher really uses. When that differs from
    // the one asked for, the run is skipped instead of timing a different engine under this name.
    if (Sha256(engine).engine() != engine) {
        state.SkipWithError("engine not available on this processor");
        return;
    }
    // Each iteration uses a fresh hasher, so the timed work is one complete hash of the buffer,
    // finalization included.
    for (auto _ : state) {
        Sha256 hasher(engine);
        hasher.update(data.data(), data.size());
        auto digest = hasher.finalize();
        benchmark::DoNotOptimize(digest);
    }
    // The reporter's "bytes_per_second" counter comes from this. For example, 8 iterations of
    // 268,435,456 bytes give 2,147,483,648 bytes processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

void BM_Ours(benchmark::State& state) { hash_ours(state, Sha256::best_engine()); }
void BM_OursPortable(benchmark::State& state) { hash_ours(state, Sha256::Engine::portable); }

void BM_OpenSSL(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OursPortable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's bytes per second so that the ratio can be printed
// once all have run: the mean when repetitions were asked for, otherwise the
// average of the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output usually lands in a log file.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    // Iteration rows are summed and counted, and a "mean" aggregate row is stored. Errored rows
    // and rows without a byte rate are ignored. The rows are then passed to ConsoleReporter, so
    // the normal table still prints.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            // The key is the bare function name, such as "BM_Ours", which is the name main looks
            // up.
            Rate& rate = rates_[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                rate.mean = found->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                rate.sum += found->second.value;
                ++rate.runs;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const std::string& name) const {
        const auto found = rates_.find(name);
        if (found == rates_.end()) return 0.0;
        const Rate& r = found->second;
        // The mean is preferred when repetitions produced one. Otherwise the runs are averaged:
        // three runs summing to 9e9 give 3e9. An unknown name, or one with no runs, gives 0.
        if (r.mean > 0) return r.mean;
        return r.runs == 0 ? 0.0 : r.sum / r.runs;
    }

private:
    struct Rate {
        double mean = 0;
        double sum = 0;
        int runs = 0;
    };
    std::map<std::string, Rate> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    (void)buffer();  // filled before timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double openssl = reporter.rate("BM_OpenSSL");
    const double ours = reporter.rate("BM_Ours");
    const double portable = reporter.rate("BM_OursPortable");
    const char* engine = Sha256::best_engine() == Sha256::Engine::sha_ni ? "SHA extensions" : "portable";
    // A ratio line is printed only when both rates are positive, so an engine that was skipped
    // prints nothing. For example, 2.0e9 against 2.1e9 prints 0.952.
    if (openssl > 0 && ours > 0)
        std::printf("SHA-256 throughput ratio (ours / OpenSSL): %.3f  [%s engine, goal >= 0.95]\n", ours / openssl,
                    engine);
    if (openssl > 0 && portable > 0)
        std::printf("SHA-256 throughput ratio (portable engine / OpenSSL): %.3f\n", portable / openssl);
    return 0;
}
