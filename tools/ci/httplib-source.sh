#!/usr/bin/env bash
# Puts cpp-httplib's full header (Debian's source package, with Debian's
# patches applied) into the folder given, for the Windows cross build. Takes the
# version of the installed libcpp-httplib-dev, so that both builds use the same
# code. The package lists of the source archive are kept in a private apt state
# under the folder: the machine's apt configuration is not changed.
set -euo pipefail
dest=${1:?usage: httplib-source.sh DEST_DIR}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
state=$dest/.apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources" "$state/work"

# The machine's own archives, as source archives.
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  if grep -q '^Types:.*\bdeb\b' "$f"; then
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources/$(basename "$f")"
    found=1
  fi
done
if [[ -f /etc/apt/sources.list ]] && grep -q '^deb ' /etc/apt/sources.list; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$state/sources/main.list"
  found=1
fi
((found)) || { echo "httplib-source.sh: no apt sources found" >&2; exit 1; }

apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/sources"
          -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >/dev/null

version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
package=cpp-httplib${version:+=$version}
(cd "$state/work" && rm -rf ./* && apt-get "${apt_opts[@]}" source --download-only "$package" >/dev/null)
dsc=$(ls "$state/work"/*.dsc | head -n1)
dpkg-source --no-check -x "$dsc" "$state/work/src" >/dev/null
cp "$state/work/src/httplib.h" "$state/work/src/LICENSE" "$dest/"
rm -rf "$state/work" "$state/lists" "$state/cache"
echo "cpp-httplib ${version:-(newest)} header in $dest"
