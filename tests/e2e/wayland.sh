#!/usr/bin/env bash
# The viewer on Wayland: weston runs as a nested compositor in a window of a private Xvfb (its x11
# backend, software rendering; its kiosk shell gives the one application window the whole output), and
# the viewer runs with SDL's Wayland driver and no X display. Its picture, read from the X window
# that shows weston's output, equals orvex-snap at the output's size; Right turns it; Alt+F4 closes it
# with exit code 0.
#
#   wayland.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 4 ]; then
    e2e_log "usage: wayland.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
    exit 2
fi
PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") SAMPLE_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")

e2e_require Xvfb openbox weston xdotool xwininfo xprop compare convert identify
trap e2e_cleanup EXIT
e2e_workdir wayland

OUT_W=560 OUT_H=400
e2e_start_x 24
mkdir -p sample
"$SAMPLE_TOOL" -o sample/pano --size 256 >sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
E2E_FACES=sample/pano0.bmp

# A compositor of our own: its runtime directory and socket are private to this test.
export XDG_RUNTIME_DIR=$E2E_DIR/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=orvex-e2e
e2e_spawn weston weston --no-config --backend=x11-backend.so --use-pixman --shell=kiosk-shell.so \
    --width="$OUT_W" --height="$OUT_H" --socket="$socket" --idle-time=0
WESTON=$(e2e_wait_window "Weston Compositor - screen0") || {
    e2e_fail "weston showed no output window"
    cat "$E2E_DIR/weston.out" >&2
    e2e_finish
}

# No X display for the viewer: what it shows can only come through Wayland.
e2e_spawn viewer env -u DISPLAY WAYLAND_DISPLAY="$socket" SDL_VIDEODRIVER=wayland "$PROGRAM" -w 420x330 "$E2E_FACES"
PID=$e2e_pid

# weston draws the pointer into its output. Two screenshots with the pointer in opposite corners
# make one without it: the first everywhere but its top-left corner, which comes from the second.
shot_without_pointer() {
    local out=$1
    xdotool mousemove --window "$WESTON" 2 2 && sleep 0.2 && e2e_shot "$WESTON" "$E2E_DIR/pointer-tl.png" &&
        xdotool mousemove --window "$WESTON" $((OUT_W - 2)) $((OUT_H - 2)) && sleep 0.2 &&
        e2e_shot "$WESTON" "$E2E_DIR/pointer-br.png" &&
        convert "$E2E_DIR/pointer-tl.png" \( "$E2E_DIR/pointer-br.png" -crop 64x64+0+0 \) -geometry +0+0 \
            -composite "png:$out"
}

# expect LABEL SNAP-OPTIONS...: the output shows the view at the output's size, within E2E_WAIT.
expect() {
    local label=$1 i ae="no screenshot"
    shift
    e2e_snap "$E2E_DIR/$label-want.png" "$OUT_W" "$OUT_H" 32 "$@" || { e2e_fail "$label: no expected picture"; return; }
    for ((i = 0; i < E2E_WAIT * 2; i++)); do
        if ! kill -0 "$PID" 2>/dev/null; then
            e2e_fail "$label: the viewer has ended"
            cat "$E2E_DIR/viewer.out" >&2
            return
        fi
        if shot_without_pointer "$E2E_DIR/$label-shot.png"; then
            ae=$(e2e_ae "$E2E_DIR/$label-shot.png" "$E2E_DIR/$label-want.png")
            if [ "$ae" = 0 ]; then
                e2e_log "ok: $label (${OUT_W}x$OUT_H through Wayland)"
                [ "$E2E_KEEP" = 1 ] || rm -f "$E2E_DIR/$label"-*.png
                return
            fi
        fi
        sleep 0.3
    done
    e2e_fail "$label: $ae pixels differ; see $E2E_DIR/$label-shot.png, $E2E_DIR/$label-want.png"
}

expect start --yaw 0
e2e_activate "$WESTON"
e2e_key Right
expect right --yaw 10
e2e_activate "$WESTON"
e2e_key alt+F4
e2e_expect_exit "$PID" 0 "Alt+F4 on Wayland"
e2e_finish
