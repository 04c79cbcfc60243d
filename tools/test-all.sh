#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: installs what is missing,
# configures and builds with sanitizers and warnings as errors, runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=0
stage() { stage_start=$(date +%s); echo "=== $1"; }
stage_end() { echo "=== $1 took $(( $(date +%s) - stage_start )) s"; }
total_start=$(date +%s)

stage "install dependencies"
tools/install-deps.sh
stage_end "install dependencies"

stage "configure and build (ci preset)"
cmake --preset ci >/dev/null
cmake --build --preset ci
stage_end "configure and build (ci preset)"

stage "thread sanitizer (tsan preset)"
tools/ci/tsan.sh
stage_end "thread sanitizer (tsan preset)"

stage "fuzz (fuzz preset)"
tools/ci/fuzz.sh
stage_end "fuzz (fuzz preset)"

stage "windows (mingw-w64 build, tests under Wine)"
tools/ci/windows.sh
stage_end "windows (mingw-w64 build, tests under Wine)"

stage "ctest"
ctest --preset ci --output-on-failure --timeout 300 -j2
stage_end "ctest"

echo "=== all stages took $(( $(date +%s) - total_start )) s"
