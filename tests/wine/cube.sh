#!/usr/bin/env bash
# The Windows program with -c 6x1 under wine: orvex.exe opens the sample's six faces packed into one
# BMP strip by orvex-cube, and each of the six sides equals, pixel for pixel, what orvex-snap --cube
# 6x1 of the Linux build renders (BMP goes through the program's own reader in both builds).
#
#   cube.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE ORVEX_CUBE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"
# shellcheck source=tests/wine/prefix.sh
. "$here/prefix.sh"

if [ $# -ne 6 ]; then
    e2e_log "usage: cube.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE ORVEX_CUBE E2E_GRAB"
    exit 2
fi
WINE_PREFIX=$(e2e_abs "$1") PROGRAM=$(e2e_abs "$2") E2E_SNAP=$(e2e_abs "$3") SAMPLE_TOOL=$(e2e_abs "$4")
CUBE_TOOL=$(e2e_abs "$5") E2E_GRAB=$(e2e_abs "$6")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify
wine_require "$PROGRAM"
export WINEPREFIX=$WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'e2e_cleanup; wineserver -k 2>/dev/null' EXIT
e2e_workdir wine-cube
E2E_WAIT=30
wine_prefix_ready "$WINE_PREFIX" wineboot.log || exit 1

# The sample's faces, whose labels show a face in the wrong cell or turned, in one 6x1 strip.
mkdir -p sample
"$SAMPLE_TOOL" -o sample/pano --size 96 >sample.log 2>&1 || {
    e2e_log "orvex-sample failed:"; cat sample.log >&2
    exit 1
}
"$CUBE_TOOL" --faces --pack 6x1 --format bmp -o strip sample/pano0.bmp >cube.log 2>&1 || {
    e2e_log "orvex-cube --pack 6x1 failed:"; cat cube.log >&2
    exit 1
}
E2E_FACES=strip.bmp

e2e_start_x 24
# At depth 24 of the X screen the program runs at 32 bits. F1 to F6 look straight at the six faces.
if e2e_open strip wine "$PROGRAM" -w 420x330 -c 6x1 strip.bmp; then
    for view in "F1 0 0" "F2 90 0" "F3 180 0" "F4 -90 0" "F5 0 -90" "F6 0 90"; do
        read -r key yaw pitch <<<"$view"
        e2e_key "$key"
        e2e_expect_view "$VIEWER" "strip-$key" 32 8 --cube 6x1 --yaw "$yaw" --pitch "$pitch"
    done
    e2e_close strip alt+F4
fi
e2e_finish
