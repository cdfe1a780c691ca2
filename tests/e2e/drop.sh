#!/usr/bin/env bash
# Files dropped on the viewer and Ctrl+O end to end: under a private Xvfb with openbox, a drag source
# of our own (xdnd_drag.py) drops face sets whose names need percent-escapes in a URI through the real
# XDND protocol: several dropped together become the list (the first shown, N the next), one opens
# with its folder as the list. Ctrl+O asks a stand-in zenity first in PATH: a chosen file opens, a
# cancel changes nothing, and without a tool the viewer says so. The Windows program shows the
# system's dialog instead, where a name is typed or Esc pressed. Every picture is compared with
# orvex-snap of the panorama it must show.
#
#   drop.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#   drop.sh --wine WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB   (the Windows program: wine's
#                                          X driver turns the same drop into WM_DROPFILES)
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

e2e_viewer_setup drop "$@"
# Debian's python3-xlib belongs to Debian's python3, which another python3 first in PATH may hide.
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import Xlib' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || { e2e_log "SKIP: no python3 with Xlib (python3-xlib)"; exit "$E2E_SKIP"; }
e2e_start_x 24
mkdir -p sample "drop zone"
# Face sets of the sample at different sizes, so that each one's frame differs from the others'.
# Names with blanks, a percent sign and a '#' travel percent-escaped; the Linux build also gets one
# in UTF-8 (wine hands the Windows program its names in the ANSI code page instead).
sets=("sample/pano" "drop zone/a b" "drop zone/100% sure" "drop zone/x#y" "drop zone/chosen pano")
[ -n "$WINE_PREFIX" ] || sets+=("drop zone/café")
size=128
for set in "${sets[@]}"; do
    "$SAMPLE_TOOL" -o "$set" --size $size >>sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
    size=$((size - 16))
done

# drop LABEL FILE...: drops the files on the viewer's window.
drop() {
    local label=$1
    shift
    timeout 30 "$python" "$here/xdnd_drag.py" "$VIEWER" "$@" 2>"$E2E_DIR/$label.log" ||
        e2e_fail "$label: the drag source failed: $(cat "$E2E_DIR/$label.log")"
}

# expect LABEL SET [SNAP-OPTIONS...]: the viewer shows SET's panorama in this view.
expect() {
    E2E_FACES="$2"0.bmp
    e2e_expect_view "$VIEWER" "$1" 32 8 "${@:3}"
}

# The viewer's PATH is one folder of stand-in dialogs: zenity is the first and only tool it finds.
mkdir -p tools
path=(PATH="$E2E_DIR/tools")
[ -z "$WINE_PREFIX" ] || path=()
e2e_open viewer "${run[@]}" "${path[@]}" "$PROGRAM" -w 320x240 sample/pano0.bmp || e2e_finish
expect start sample/pano

# Several sets in one drop: the first opens and they are the list.
drop several "drop zone/a b0.bmp" "drop zone/100% sure0.bmp" "drop zone/x#y0.bmp"
expect "several names in one drop: the first" "drop zone/a b"
e2e_key n
expect "and N the next of them" "drop zone/100% sure"
e2e_key n
expect "and the last" "drop zone/x#y"
e2e_key n F2
expect "past the last N does nothing" "drop zone/x#y" --yaw 90
# One name: its set opens, and its folder is the list.
drop one "sample/pano0.bmp"
expect "a second drop" sample/pano
if [ -z "$WINE_PREFIX" ]; then
    drop utf8 "drop zone/café0.bmp"
    expect "a name in UTF-8" "drop zone/café"
fi

if [ -z "$WINE_PREFIX" ]; then
    chosen=$(e2e_abs "drop zone/chosen pano0.bmp")
    printf '#!/bin/sh\nprintf "%%s\\n" "%s"\n' "$chosen" >tools/zenity
    chmod +x tools/zenity
    e2e_key ctrl+o
    expect "Ctrl+O, a file chosen" "drop zone/chosen pano"

    printf '#!/bin/sh\nexit 1\n' >tools/zenity
    e2e_key ctrl+o F2
    expect "Ctrl+O cancelled changes nothing" "drop zone/chosen pano" --yaw 90

    rm tools/zenity
    e2e_key ctrl+o F1
    # The message line stays a few seconds; the frame is the plain view again once it has gone.
    expect "Ctrl+O without a tool" "drop zone/chosen pano"
    if grep -q '^orvex: no file dialog: install zenity or kdialog$' viewer.out; then
        e2e_log "ok: Ctrl+O without a tool says so"
    else
        e2e_fail "Ctrl+O without a tool: no line saying so in the viewer's output"
    fi
fi

if [ -n "$WINE_PREFIX" ]; then
    # The system's dialog: a file typed into it is chosen, Esc cancels.
    e2e_key ctrl+o
    if dialog=$(e2e_wait_window "Open a panorama"); then
        e2e_activate "$dialog"
        # wine's name of the file on drive Z:, whatever folder the dialog starts in
        chosen=$(e2e_abs "drop zone/chosen pano0.bmp")
        xdotool type --delay 30 "Z:${chosen//\//\\}"
        e2e_key Return
        e2e_activate "$VIEWER"
        expect "Ctrl+O, a file chosen in the system's dialog" "drop zone/chosen pano"
    else
        e2e_fail "Ctrl+O: no dialog \"Open a panorama\" appeared"
    fi
    e2e_key ctrl+o
    if dialog=$(e2e_wait_window "Open a panorama"); then
        e2e_activate "$dialog"
        e2e_key Escape
        e2e_activate "$VIEWER"
        e2e_key F2
        expect "Ctrl+O cancelled changes nothing" "drop zone/chosen pano" --yaw 90
    else
        e2e_fail "Ctrl+O again: no dialog \"Open a panorama\" appeared"
    fi
fi

e2e_close viewer
e2e_finish
