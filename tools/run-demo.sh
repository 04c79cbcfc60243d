#!/usr/bin/env bash
# Builds the shell and the demo backend, installs them into build/demo-install,
# and starts the shell there. Needs root once, to install missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo
cmake --install build/demo --prefix build/demo-install >/dev/null

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display is available: the shell is a desktop program and needs one."
  echo "Without a screen, run it in a virtual one:  xvfb-run -a tools/run-demo.sh"
  echo "(the installation is ready in build/demo-install)"
  exit 1
fi
echo "starting build/demo-install/ostrane"
exec build/demo-install/ostrane
