#!/usr/bin/env bash
# Builds what the benchmarks need (Release, build/bench-all), runs them and
# prints one table; the table also lands in build/bench-all/benchmarks.md.
# Arguments go to startup_bench: --rounds N (11), --roundtrips N (1000).
# On a fresh machine it first installs the packages (as root, or with sudo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench-all"
if [ "$(id -u)" = 0 ]; then
  "$root/tools/install-deps.sh" >/dev/null
elif command -v sudo >/dev/null; then
  sudo "$root/tools/install-deps.sh" >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOSTRANE_BUILD_BENCH=ON -DOSTRANE_BUILD_UI=ON -DOSTRANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target startup_bench -j2 >/dev/null
exec "$build/bench/startup_bench" --markdown "$build/benchmarks.md" "$@"
