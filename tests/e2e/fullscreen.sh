#!/usr/bin/env bash
# Fullscreen end to end: under a private Xvfb with openbox, F11 makes the viewer's client area the
# size of the screen and its picture that of orvex-snap at that size; F11 again, and Esc, bring back
# the earlier size and picture; Esc in a window changes nothing.
#
#   fullscreen.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#   fullscreen.sh --wine WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB   (the Windows program)
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

e2e_viewer_setup fullscreen "$@"

SCREEN_W=1024 SCREEN_H=768
e2e_start_x 24 "${SCREEN_W}x$SCREEN_H"
mkdir -p sample
"$SAMPLE_TOOL" -o sample/pano --size 256 >sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
E2E_FACES=sample/pano0.bmp

e2e_open viewer "${run[@]}" "$PROGRAM" -w 420x330 "$E2E_FACES" || e2e_finish

# The view after one Right: yaw 10 at any size.
expect() {
    e2e_expect_view "$VIEWER" "$1" 32 8 --yaw 10
}
e2e_key Right
expect windowed
read -r WIN_W WIN_H <<<"$(e2e_window_size "$VIEWER")"

# press LABEL KEY W H: after KEY the client area is W x H and shows the view at that size.
press() {
    e2e_activate "$VIEWER"
    e2e_key "$2"
    if e2e_wait_size "$VIEWER" "$3" "$4"; then
        e2e_log "ok: $1: ${3}x$4"
    else
        e2e_fail "$1: the client area is $(e2e_window_size "$VIEWER"), expected ${3}x$4"
    fi
    expect "$1"
}

press f11-enters F11 "$SCREEN_W" "$SCREEN_H"
press f11-leaves F11 "$WIN_W" "$WIN_H"
press f11-again F11 "$SCREEN_W" "$SCREEN_H"
press esc-leaves Escape "$WIN_W" "$WIN_H"
# Esc in a window does nothing: the next Right turns from the same view at the same size.
e2e_key Escape Right
e2e_expect_view "$VIEWER" esc-in-window 32 8 --yaw 20
[ "$(e2e_window_size "$VIEWER")" = "$WIN_W $WIN_H" ] || e2e_fail "esc in a window changed its size"

e2e_close viewer
e2e_finish
