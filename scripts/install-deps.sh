#!/usr/bin/env bash
# Installs the Debian packages the tree needs, from debian/control: its Build-Depends through
# apt-get build-dep, and the toy's run-time packages (the Depends of the lumeko2 package).
#
#   install-deps.sh        everything: building, every test, the benchmarks, the fuzz targets
#                          and the packages (Build-Depends with the project's own build
#                          profile pkg.lumeko2.dev on)
#   install-deps.sh package  the package build with its own tests (Build-Depends as
#                          dpkg-buildpackage asks for them: no <pkg.lumeko2.dev> ones)
#   install-deps.sh toy    building and running the toy alone (Build-Depends with the nocheck
#                          profile: neither the <!nocheck> ones nor the <pkg.lumeko2.dev> ones)
#
# dpkg-dev, which reads debian/control, comes first where it is missing; then the whole list.
#
# Idempotent and non-interactive: when everything is present it only checks. As root it runs
# apt-get itself; otherwise through sudo when sudo may (without a password, or asking for one
# on a terminal); failing that it names the missing packages and the lines to run as root, and
# exits 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
control="$root/debian/control"

profiles=()
case "${1:-all}" in
all) profiles=(-P pkg.lumeko2.dev) ;;
package) ;;
toy) profiles=(-P nocheck) ;;
*)
    echo "install-deps.sh: no package set '$1' (all, package, toy)" >&2
    exit 2
    ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600)
as_root=()
# How apt-get runs as root, in as_root; false, with the reason in $why, where it cannot.
can_be_root() {
    [ "$(id -u)" -ne 0 ] || return 0
    if ! command -v sudo >/dev/null 2>&1; then
        why="not root, and there is no sudo"
    elif sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    elif [ -t 0 ] && [ -t 2 ]; then
        # sudo may ask for a password on the terminal.
        as_root=(sudo)
    else
        why="not root, and sudo asks for a password with no terminal to ask on, or refuses"
    fi
    [ -z "${why:-}" ]
}

# Without dpkg-dev nothing reads the list: it comes first, alone.
if ! command -v dpkg-checkbuilddeps >/dev/null 2>&1; then
    if ! can_be_root; then
        {
            echo "Missing Debian packages: dpkg-dev, and the Build-Depends of debian/control it reads"
            echo "They cannot be installed from here: $why."
            echo "Run as root:"
            echo "  apt-get update && apt-get install --no-install-recommends dpkg-dev && apt-get build-dep --no-install-recommends ${profiles[*]} $root"
            echo "then run this again."
        } >&2
        exit 1
    fi
    echo "Installing: dpkg-dev"
    "${as_root[@]}" "${apt[@]}" update && "${as_root[@]}" "${apt[@]}" install --no-install-recommends dpkg-dev ||
        { echo "install-deps.sh: apt-get could not install dpkg-dev" >&2; exit 1; }
    updated=1
fi

# The build dependencies not met, as dpkg-checkbuilddeps names them; apt-get build-dep also
# brings build-essential, which the control file leaves implied.
unmet=""
installed build-essential || unmet="build-essential"
if ! out=$(cd "$root" && dpkg-checkbuilddeps "${profiles[@]}" "$control" 2>&1); then
    names=$(sed -n 's/.*Unmet build dependencies: //p' <<<"$out")
    [ -n "$names" ] || { echo "install-deps.sh: $out" >&2; exit 1; }
    unmet="$unmet $names"
fi
unmet=${unmet# }

# The toy package's Depends, less the substitution variables debhelper fills in and any
# alternative beyond the first.
mapfile -t runtime < <(awk '
    /^#/ { next }
    /^$/ { package = 0; field = 0; next }
    /^Package:/ { package = ($2 == "lumeko2"); field = 0; next }
    /^[^ \t]/ { field = (package && $1 == "Depends:"); if (field) { sub(/^Depends:/, ""); print }; next }
    field { print }
' "$control" | tr ',' '\n' | sed -e 's/\${[^}]*}//g' -e 's/|.*//' -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d')
missing_runtime=()
for p in "${runtime[@]}"; do
    installed "$p" || missing_runtime+=("$p")
done
[ -z "$unmet" ] && [ ${#missing_runtime[@]} -eq 0 ] && exit 0

build_dep=(build-dep --no-install-recommends "${profiles[@]}" "$root")
install=(install --no-install-recommends "${missing_runtime[@]}")

# Names what is missing and how to get it, then stops: $1 says why this script cannot.
explain() {
    {
        echo "Missing Debian packages: $unmet${unmet:+${missing_runtime[*]:+ }}${missing_runtime[*]}"
        echo "They cannot be installed from here: $1."
        echo "Run as root:"
        [ -z "$unmet" ] || echo "  apt-get update && apt-get ${build_dep[*]}"
        [ ${#missing_runtime[@]} -eq 0 ] || echo "  apt-get update && apt-get ${install[*]}"
        echo "then run this again."
    } >&2
    exit 1
}

can_be_root || explain "$why"

echo "Installing: $unmet${unmet:+${missing_runtime[*]:+ }}${missing_runtime[*]}"
if { [ -z "${updated:-}" ] && ! "${as_root[@]}" "${apt[@]}" update; } ||
    { [ -n "$unmet" ] && ! "${as_root[@]}" "${apt[@]}" "${build_dep[@]}"; } ||
    { [ ${#missing_runtime[@]} -gt 0 ] && ! "${as_root[@]}" "${apt[@]}" "${install[@]}"; }; then
    [ ${#as_root[@]} -eq 0 ] && exit 1
    explain "sudo apt-get failed"
fi
