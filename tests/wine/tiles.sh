#!/usr/bin/env bash
# The Windows program opens a pyramid under wine: orvex.exe opens the config.json that the Linux
# orvex-tiles writes from a JPEG panorama (2048 x 1024, tiles of 128, PNG tiles so that both builds
# decode them alike), and its window settles to the Linux orvex-snap's still at the start, after
# F-keys, after a zoom in whose finer tiles come from the loader thread (wine's own CreateThread
# and PostMessageA here), and in smooth mode there. Closing the window while it loads ends it with exit code 0.
#
#   tiles.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_TILES E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"
# shellcheck source=tests/wine/prefix.sh
. "$here/prefix.sh"

if [ $# -ne 5 ]; then
    e2e_log "usage: tiles.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_TILES E2E_GRAB"
    exit 2
fi
WINE_PREFIX=$(e2e_abs "$1") PROGRAM=$(e2e_abs "$2") E2E_SNAP=$(e2e_abs "$3") TILES_TOOL=$(e2e_abs "$4")
E2E_GRAB=$(e2e_abs "$5")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify
wine_require "$PROGRAM"
export WINEPREFIX=$WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'e2e_cleanup; wineserver -k 2>/dev/null' EXIT
e2e_workdir wine-tiles
E2E_WAIT=30
wine_prefix_ready "$WINE_PREFIX" wineboot.log || exit 1

convert -size 2048x1024 -seed 7 plasma:fractal -blur 0x1 -quality 90 pano.jpg 2>convert.log || {
    e2e_log "convert failed:"; cat convert.log >&2
    exit 1
}
"$TILES_TOOL" --tile 128 --format png -o pyramid pano.jpg >tiles.log 2>&1 || {
    e2e_log "orvex-tiles failed:"; cat tiles.log >&2
    exit 1
}
E2E_FACES=pyramid

e2e_start_x 24
# Eight Page Ups: the viewer's zoom 1.1^8, as it multiplies it (awk computes in C doubles).
zoom=$(awk 'BEGIN { s = 1; for (i = 0; i < 8; i++) s = s / 1.1; printf "%.17g", 1 / s }')
if e2e_open pyramid wine "$PROGRAM" -w 320x240 pyramid/config.json; then
    for view in "start 0 0 1" "F2 90 0 1" "F6 0 90 1" "F4 -90 0 1" \
        "Prior:Prior:Prior:Prior:Prior:Prior:Prior:Prior -90 0 $zoom"; do
        read -r keys yaw pitch z <<<"$view"
        # shellcheck disable=SC2086
        [ "$keys" = start ] || e2e_key ${keys//:/ }
        e2e_expect_view "$VIEWER" "pyramid-${keys%%:*}" 32 8 --yaw "$yaw" --pitch "$pitch" --zoom "$z"
    done
    # Smooth mode there (the A key) against orvex-snap --smooth, and back.
    e2e_key a
    e2e_expect_view "$VIEWER" pyramid-smooth 32 8 --yaw -90 --pitch 0 --zoom "$zoom" --smooth
    e2e_key a
    # Turned at once and closed while the loader reads the new view's tiles.
    e2e_key F1 Right Right Right
    e2e_close pyramid alt+F4
fi
e2e_finish
