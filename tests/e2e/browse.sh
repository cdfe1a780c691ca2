#!/usr/bin/env bash
# Browsing the folder end to end: under a private Xvfb with openbox, N, P and BackSpace, and X's side
# buttons (8 back, 9 forward), walk a folder of two face sets and a set with a broken face, which
# fails on standard error and leaves the panorama on screen; the ends do nothing; R reads the
# panorama's files again keeping the view; Q, Ctrl+Q and Ctrl+W end the viewer with exit code 0.
# Every picture is compared with orvex-snap of the view it must show.
#
#   browse.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#   browse.sh --wine WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB   (the Windows program)
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

e2e_viewer_setup browse "$@"
e2e_start_x 24
mkdir -p sets want
# Two sets of the sample at different sizes (so that their frames differ), and one whose face 2 is
# broken; the folder's list is a0, b0, c0 in that order.
"$SAMPLE_TOOL" -o sets/a --size 96 >sample.log 2>&1 &&
    "$SAMPLE_TOOL" -o sets/c --size 40 >>sample.log 2>&1 &&
    "$SAMPLE_TOOL" -o sets/b --size 40 >>sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
printf 'BM broken' >sets/b2.bmp
printf 'not a panorama\n' >sets/notes.txt
# The pictures orvex-snap draws from: copies, so that the reload's change of a's files leaves them.
cp sets/a?.bmp sets/c?.bmp want/

# expect LABEL SET YAW: the viewer shows SET's panorama at that yaw (pitch 0, zoom 1).
expect() {
    E2E_FACES=want/${2}0.bmp
    e2e_expect_view "$VIEWER" "$1" 32 8 --yaw "$3"
}

side_button() {
    xdotool mousemove --window "$VIEWER" 100 100 click "$1"
    sleep 0.1
}

e2e_open viewer "${run[@]}" "$PROGRAM" -w 320x240 sets/a0.bmp || e2e_finish
expect start a 0
e2e_key Right
expect right a 10
e2e_key n  # b fails: a stays, with its view
sleep 0.3  # time to have failed, so that the picture is the one after it
expect b-fails a 10
e2e_key n
expect next c 0
e2e_key n Right  # the end: nothing opens, the Right turns c
expect end c 10
e2e_key p
sleep 0.3
expect b-fails-back c 10
e2e_key BackSpace
expect backspace a 0
side_button 9
side_button 9
expect forward-button c 0
side_button 8
side_button 8
expect back-button a 0
e2e_key p Right  # the start: nothing opens
expect start-end a 10
# R reads the files again and keeps the view: a's files now hold c's panorama.
for i in 0 1 2 3 4 5; do cp want/c$i.bmp sets/a$i.bmp; done
e2e_key r
expect reload c 10
e2e_activate "$VIEWER"
e2e_key q
e2e_expect_exit "$PID" 0 "Q"
failures=$(grep -c "^orvex: sets/b2.bmp: " "$E2E_DIR/viewer.out")
[ "$failures" = 4 ] || e2e_fail "b's broken face said $failures times on standard error, not 4: $(cat "$E2E_DIR/viewer.out")"

for keys in ctrl+q ctrl+w; do
    e2e_open "viewer-$keys" "${run[@]}" "$PROGRAM" -w 320x240 sets/c0.bmp || e2e_finish
    expect "start-$keys" c 0
    e2e_key "$keys"
    e2e_expect_exit "$PID" 0 "$keys"
done

e2e_finish
