#!/usr/bin/env bash
# Measures the shell's SHA-256 against OpenSSL's on a 256 MiB buffer, in a
# Release build of its own (build/bench). Extra arguments go to the benchmark.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOSTRANE_BUILD_BENCH=ON -DOSTRANE_BUILD_UI=OFF -DOSTRANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target sha256_bench -j2
exec "$build/bench/sha256_bench" "$@"
