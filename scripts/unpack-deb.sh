#!/usr/bin/env bash
# Unpacks a Debian package into DEST without installing it, for the tests and the benchmarks
# alone: pipewire-alsa (ALSA's plugin for PipeWire), which installed conflicts with pulseaudio
# and moves ALSA's default device for the whole machine, and pulseaudio, which installed
# removes pipewire-audio and starts for every user's session beside a desktop's PipeWire. The
# package must be of the version of an installed one it belongs with (MATCHING: libpipewire-0.3-0,
# libpulse0). Does nothing when DEST already holds that version. The libraries that the
# files named (patterns under DEST; every program and library of the package without any) need
# come installed (debian/control); any that are not are named, and it fails.
#   scripts/unpack-deb.sh PACKAGE MATCHING DEST [FILE...]
set -euo pipefail
usage="usage: $0 PACKAGE MATCHING DEST [FILE...]"
package=${1:?$usage}
matching=${2:?$usage}
dest=${3:?$usage}
shift 3
version=$(dpkg-query -W -f='${Version}' "$matching")
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fetch() { (cd "$work" && apt-get download -q "$package=$version" >/dev/null); }
if ! fetch; then
  # A machine whose package lists are older than its packages: refresh them when allowed.
  [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch
fi
deb=$(ls "$work"/"$package"_*.deb)
rm -rf "$dest"
mkdir -p "$dest"
dpkg -x "$deb" "$dest"
# The libraries of the programs and plugins unpacked, found beside them or installed.
beside=$(find "$dest" -name '*.so*' -printf '%h\n' | sort -u | tr '\n' :)
used() {
  if [ $# -gt 0 ]; then
    local pattern
    for pattern; do (cd "$dest" && compgen -G "$pattern" | sed "s|^|$dest/|") || echo "$dest/$pattern"; done
  else
    find "$dest" -type f \( -name '*.so*' -o -perm -u+x \)
  fi
}
missing=$(used "$@" | while read -r file; do
  [ -e "$file" ] || { echo "	${file#"$dest"/} => not found"; continue; }
  LD_LIBRARY_PATH=$beside ldd "$file" 2>/dev/null || true
done | sed -n 's/^\t\(.*\) => not found$/\1/p' | sort -u | tr '\n' ' ')
if [ -n "$missing" ]; then
  rm -rf "$dest"
  echo "$package $version: not found: $missing(the libraries debian/control names are installed?)" >&2
  exit 1
fi
echo "$version" >"$dest/.version"
echo "$package $version unpacked into $dest"
