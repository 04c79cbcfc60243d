#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the shell.
# Needs root for apt-get; installs only the packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev
  xvfb xauth xdotool x11-utils libx11-dev imagemagick librsvg2-bin tesseract-ocr tesseract-ocr-eng
  procps psmisc curl fonts-dejavu-core
  nodejs npm chromium
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# A node that came with the machine (not from Debian) serves as well.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "all Debian packages present"
fi

# Driver of the page tests (playwright-core, which brings no browser of its own:
# the tests use Debian's chromium). Reinstalled only when the lock file changed.
web_tests="$(cd "$(dirname "$0")/../tests/web" && pwd)"
if [[ ! -f $web_tests/node_modules/.package-lock.json
      || $web_tests/package-lock.json -nt $web_tests/node_modules/.package-lock.json ]]; then
  echo "installing the web tests' node modules"
  (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
else
  echo "web test node modules present"
fi
