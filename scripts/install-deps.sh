#!/usr/bin/env bash
# Installs the Debian packages named in the lists scripts/deps/NAME.txt.
#
#   install-deps.sh [NAME...]    only those lists (e.g. build sound toy); every list without
#
# Idempotent and non-interactive: when everything is present it only checks. As root it runs
# apt-get itself; otherwise through sudo when sudo may (without a password, or asking for one
# on a terminal); failing that it names the missing packages and the line to run as root, and
# exits 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=()
if [ $# -eq 0 ]; then
    lists=("$here"/deps/*.txt)
else
    for name in "$@"; do
        if [ ! -f "$here/deps/$name.txt" ]; then
            echo "install-deps.sh: no package list '$name' in $here/deps" >&2
            exit 2
        fi
        lists+=("$here/deps/$name.txt")
    done
fi

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "${lists[@]}" | sort -u)
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Names what is missing and how to get it, then stops: $1 says why this script cannot.
explain() {
    {
        echo "Missing Debian packages: ${missing[*]}"
        echo "They cannot be installed from here: $1."
        echo "Run as root:"
        echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
        echo "then run this again."
    } >&2
    exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        explain "not root, and there is no sudo"
    elif sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    elif [ -t 0 ] && [ -t 2 ]; then
        # sudo may ask for a password on the terminal.
        as_root=(sudo)
    else
        explain "not root, and sudo asks for a password with no terminal to ask on, or refuses"
    fi
fi

echo "Installing: ${missing[*]}"
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
if ! "${as_root[@]}" "${apt[@]}" update -qq ||
    ! "${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    [ ${#as_root[@]} -eq 0 ] && exit 1
    explain "sudo apt-get failed"
fi
