#!/usr/bin/env bash
# Unpacks Debian's pipewire-alsa (ALSA's plugin for PipeWire) into DEST without installing it:
# installed, it conflicts with pulseaudio and moves ALSA's default device for the whole machine,
# while the tests that play through PipeWire need it only for themselves. The package must be
# of the installed libpipewire-0.3-0's version. Does nothing when DEST already holds that one.
#   scripts/fetch-pipewire-alsa.sh DEST
set -euo pipefail
dest=${1:?usage: $0 DEST}
version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0)
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fetch() { (cd "$work" && apt-get download -q "pipewire-alsa=$version" >/dev/null); }
if ! fetch; then
  # A machine whose package lists are older than its packages: refresh them when allowed.
  [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch
fi
deb=$(ls "$work"/pipewire-alsa_*.deb)
rm -rf "$dest"
mkdir -p "$dest"
dpkg -x "$deb" "$dest"
echo "$version" >"$dest/.version"
echo "pipewire-alsa $version unpacked into $dest"
