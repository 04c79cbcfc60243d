#!/usr/bin/env bash
# The Windows stage of tools/test-all.sh: cross-builds the core, the win32
# platform layer and their tests with mingw-w64 (the `windows` preset) and runs
# them under Wine, in a Wine prefix of the build folder's own.
#   tools/ci/windows.sh [BUILD_DIR]     (default: build/windows, the preset's)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/windows}
wine_bin=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[[ -x $wine_bin ]] || { echo "wine64 is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j2

# Wine must never try to download anything (mono, gecko), must not print its
# own diagnostics, and must not share a prefix with anything else.
export WINEPREFIX=$PWD/$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"

stop_wine() { "$wineserver_bin" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# The server and the prefix's own services first, with every output sent
# away: a Wine service process started by a test would otherwise inherit
# ctest's output pipe and keep it open after the tests end.
stop_wine  # a server left from an earlier run of this prefix
"$wineserver_bin" -p >/dev/null 2>&1 </dev/null
"$wine_bin" wineboot --init >/dev/null 2>&1 </dev/null

ctest --test-dir "$build" --output-on-failure --timeout 120 -j2
