#!/usr/bin/env bash
# Files dropped on the viewer and Ctrl+O end to end: under a private Xvfb with openbox, a drag source
# of our own (xdnd_drag.py) drops files whose names need percent-escapes in a URI through the real
# XDND protocol, and the viewer names them in order, one "orvex: dropped:" line each; the view stays
# as it was. Ctrl+O asks a stand-in zenity first in PATH: a chosen file is named the same way, a
# cancel names nothing, and without a tool the viewer says so; the window comes back drawn. The
# Windows program shows the system's dialog instead, where a name is typed or Esc pressed.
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
mkdir -p sample
"$SAMPLE_TOOL" -o sample/pano --size 128 >sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
E2E_FACES=sample/pano0.bmp

# Names with blanks, a percent sign and a '#' travel percent-escaped; the Linux build also gets one
# in UTF-8 (wine hands the Windows program its names in the ANSI code page instead). A folder is
# dropped by its name as a file is.
mkdir -p "drop zone/a pyramid"
files=("drop zone/a b.jpg" "drop zone/100% sure.png" "drop zone/x#1.bmp")
[ -n "$WINE_PREFIX" ] || files+=("drop zone/café.ppm")
touch "${files[@]}" "drop zone/one more.tga"
files+=("drop zone/a pyramid")

# A name as the program gets it: the absolute path, or wine's name of it on drive Z:.
program_name() {
    local path
    path=$(e2e_abs "$1")
    if [ -n "$WINE_PREFIX" ]; then
        printf 'Z:%s\n' "${path//\//\\}"
    else
        printf '%s\n' "$path"
    fi
}

# expect_dropped LABEL NAME...: the viewer's "dropped" lines so far are exactly these names, in order.
expect_dropped() {
    local label=$1 want got i
    shift
    want=$(for name in "$@"; do printf '%s\n' "$name"; done)
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        got=$(tr -d '\r' <"$E2E_DIR/viewer.out" | sed -n 's/^orvex: dropped: //p')
        [ "$got" = "$want" ] && { e2e_log "ok: $label"; return 0; }
        sleep 0.1
    done
    e2e_fail "$label: the viewer named"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
    return 1
}

# drop LABEL FILE...: drops the files on the viewer's window.
drop() {
    local label=$1
    shift
    timeout 30 "$python" "$here/xdnd_drag.py" "$VIEWER" "$@" 2>"$E2E_DIR/$label.log" ||
        e2e_fail "$label: the drag source failed: $(cat "$E2E_DIR/$label.log")"
}

# expect LABEL [SNAP-OPTIONS...]: the viewer shows this view.
expect() {
    e2e_expect_view "$VIEWER" "$1" 32 8 "${@:2}"
}

# The viewer's PATH is one folder of stand-in dialogs: zenity is the first and only tool it finds.
mkdir -p tools
path=(PATH="$E2E_DIR/tools")
[ -z "$WINE_PREFIX" ] || path=()
e2e_open viewer "${run[@]}" "${path[@]}" "$PROGRAM" -w 320x240 "$E2E_FACES" || e2e_finish
expect start

names=()
for file in "${files[@]}"; do names+=("$(program_name "$file")"); done
drop several "${files[@]}"
expect_dropped "several names in one drop" "${names[@]}"
drop one "drop zone/one more.tga"
names+=("$(program_name "drop zone/one more.tga")")
expect_dropped "a second drop" "${names[@]}"
expect after-drops

if [ -z "$WINE_PREFIX" ]; then
    chosen="$E2E_DIR/chosen pano.jpg"
    printf '#!/bin/sh\nprintf "%%s\\n" "%s"\n' "$chosen" >tools/zenity
    chmod +x tools/zenity
    e2e_key ctrl+o
    names+=("$chosen")
    expect_dropped "Ctrl+O, a file chosen" "${names[@]}"
    expect after-chosen

    printf '#!/bin/sh\nexit 1\n' >tools/zenity
    e2e_key ctrl+o F2
    expect after-cancel --yaw 90
    expect_dropped "Ctrl+O cancelled names nothing" "${names[@]}"

    rm tools/zenity
    e2e_key ctrl+o F1
    expect after-no-tool
    if grep -q '^orvex: no file dialog: install zenity or kdialog$' viewer.out; then
        e2e_log "ok: Ctrl+O without a tool says so"
    else
        e2e_fail "Ctrl+O without a tool: no line saying so in the viewer's output"
    fi
fi

if [ -n "$WINE_PREFIX" ]; then
    # The system's dialog: a file typed into it is chosen, Esc cancels.
    touch "chosen pano.jpg"
    e2e_key ctrl+o
    if dialog=$(e2e_wait_window "Open a panorama"); then
        e2e_activate "$dialog"
        xdotool type --delay 30 "chosen pano.jpg"
        e2e_key Return
        names+=("$(program_name "chosen pano.jpg")")
        expect_dropped "Ctrl+O, a file chosen in the system's dialog" "${names[@]}"
        expect after-chosen
    else
        e2e_fail "Ctrl+O: no dialog \"Open a panorama\" appeared"
    fi
    e2e_key ctrl+o
    if dialog=$(e2e_wait_window "Open a panorama"); then
        e2e_activate "$dialog"
        e2e_key Escape
        e2e_activate "$VIEWER"
        e2e_key F2
        expect after-cancel --yaw 90
        expect_dropped "Ctrl+O cancelled names nothing" "${names[@]}"
    else
        e2e_fail "Ctrl+O again: no dialog \"Open a panorama\" appeared"
    fi
fi

e2e_close viewer
e2e_finish
