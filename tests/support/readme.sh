# shellcheck shell=bash
# Source this file to take examples out of the README:
#
#   readme_block README.md 'MARKER'   # the first fenced block after the first line holding
#                                     # MARKER (a fixed string), without its fences
readme_block() {
    awk -v marker="$2" '
        state == 0 && index($0, marker) { state = 1; next }
        state == 1 && /^```/ { state = 2; next }
        state == 2 && /^```/ { found = 1; exit }
        state == 2 { print }
        END { exit found ? 0 : 1 }' "$1"
}
