#!/usr/bin/env bash
# Autorotation (-r) and inertia (-i) end to end: under a private Xvfb with openbox, the view turns on
# its own 1.5 s after the last input, a key or a click stops it at once (a pointer move does not), and
# a middle-button drag let go while moving coasts on, then comes to rest; a key stops the coast.
# Pictures of a moving view have no exact time, so these checks compare the viewer's own pictures
# with each other: moving or still. The one exact view (F1's) is compared with orvex-snap.
#
#   motion.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#   motion.sh --wine WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB   (the Windows program, on
#                                                    the system's own timers)
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

e2e_viewer_setup motion "$@"
e2e_start_x 24
mkdir -p sample
"$SAMPLE_TOOL" -o sample/pano --size 256 >sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
E2E_FACES=sample/pano0.bmp

# grab NAME: the viewer's picture now, as NAME.ppm (converted only when compared, so it is quick).
grab() {
    timeout 10 "$E2E_GRAB" "$VIEWER" "$E2E_DIR/$1.ppm" 2>/dev/null || e2e_fail "$1: no screenshot"
}

# still A B LABEL, moving A B LABEL: whether two pictures are the same.
still() {
    local ae
    ae=$(e2e_ae "$E2E_DIR/$1.ppm" "$E2E_DIR/$2.ppm")
    if [ "$ae" = 0 ]; then e2e_log "ok: $3"; else e2e_fail "$3: $1 and $2 differ ($ae pixels)"; fi
}
moving() {
    local ae
    ae=$(e2e_ae "$E2E_DIR/$1.ppm" "$E2E_DIR/$2.ppm")
    case $ae in
        '' | *[!0-9]* | 0) e2e_fail "$3: $1 and $2 are the same ($ae)" ;;
        *) e2e_log "ok: $3 ($ae pixels differ)" ;;
    esac
}

# The front view, exactly, within a second of F1: F1 is input, so the turn waits 1.5 s after it.
front() {
    e2e_key F1
    E2E_WAIT=1 e2e_expect_view "$VIEWER" "$1" 32 8 --yaw 0 --pitch 0
}

# ---- Autorotation, 30 degrees a second ----------------------------------------------------------
e2e_open turning "${run[@]}" "$PROGRAM" -r 30 -w 420x330 "$E2E_FACES" || e2e_finish
front front
sleep 2.2
grab turning-1
sleep 0.3
grab turning-2
moving turning-1 turning-2 "the view turns on its own 1.5 s after the last key"

# A key, a click: the view stops at once (two pictures within 1.5 s of it are the same), and turns
# again once 1.5 s have passed.
xdotool mousemove --window "$VIEWER" 200 150
for input in "key Right" "click 1"; do
    sleep 2
    # shellcheck disable=SC2086
    xdotool $input
    sleep 0.1
    grab stop-a
    sleep 0.5
    grab stop-b
    still stop-a stop-b "$input stops the turn"
    sleep 1.6
    grab stop-c
    moving stop-b stop-c "the turn starts again 1.5 s after $input"
done
# A pointer move without a button is no input.
sleep 2
xdotool mousemove --window "$VIEWER" 100 100
sleep 0.1
grab move-a
sleep 0.5
grab move-b
moving move-a move-b "a pointer move does not stop the turn"
front front-again
e2e_close turning

# ---- Inertia -------------------------------------------------------------------------------------
# A drag let go while moving (the release in the same call as the last move): the view coasts on,
# then stops; a key stops it at once.
e2e_open coasting "${run[@]}" "$PROGRAM" -i -w 420x330 "$E2E_FACES" || e2e_finish
drag() {
    local x
    xdotool mousemove --window "$VIEWER" 100 165 mousedown 2
    for x in 130 160 190 220 250; do
        sleep 0.02
        xdotool mousemove --window "$VIEWER" "$x" 165
    done
    xdotool mousemove --window "$VIEWER" 280 165 mouseup 2
}
drag
grab coast-a
sleep 0.2
grab coast-b
moving coast-a coast-b "the view coasts on after the release"
sleep 4
grab rest-a
sleep 0.5
grab rest-b
still rest-a rest-b "the coast comes to rest"
drag
e2e_key Right
sleep 0.1
grab key-a
sleep 0.5
grab key-b
still key-a key-b "a key stops the coast"
e2e_close coasting
e2e_finish
