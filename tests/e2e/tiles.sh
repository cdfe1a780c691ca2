#!/usr/bin/env bash
# Tiled multi-resolution cubes end to end: under a private Xvfb with openbox the viewer opens a pyramid
# that orvex-tiles writes from a JPEG panorama (2048 x 1024, tiles of 128: four levels, partial tiles at
# every level's last row and column), by its folder and by its config.json. The window must settle to
# orvex-snap's still of the same view (which loads every tile the view asks for) at the start, after
# F-keys, after a zoom in whose finer tiles come from the background loader, in smooth mode there (the A
# key, against orvex-snap --smooth), and after a drag. A broken
# config.json gives the "Load Error" box and exit code 1. On a big pyramid, closing the window and
# SIGTERM while the loader is reading end the program: exit code 0, and the signal's own end.
#
#   tiles.sh ORVEX ORVEX_SNAP ORVEX_TILES E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 4 ]; then
    e2e_log "usage: tiles.sh ORVEX ORVEX_SNAP ORVEX_TILES E2E_GRAB"
    exit 2
fi
PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") TILES_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify
trap 'e2e_cleanup' EXIT
e2e_workdir tiles
e2e_start_x 24

# make_pyramid DIR ORVEX-TILES-ARGS...: writes a pyramid, or ends the test.
make_pyramid() {
    local dir=$1
    shift
    "$TILES_TOOL" "$@" -o "$dir" >"$dir.log" 2>&1 || {
        e2e_log "orvex-tiles failed:"; cat "$dir.log" >&2
        exit 1
    }
}

# A panorama with detail everywhere; its cube of 648 has levels 648, 324, 162 and 81.
convert -size 2048x1024 -seed 7 plasma:fractal -blur 0x1 -quality 90 pano.jpg 2>convert.log || {
    e2e_log "convert failed:"; cat convert.log >&2
    exit 1
}
make_pyramid pyramid --tile 128 pano.jpg
E2E_FACES=pyramid

# Double arithmetic as the viewer does it (awk computes in C doubles; 17 digits read back exactly).
dbl() {
    awk "BEGIN { printf \"%.17g\", $1 }"
}

# A drag with the left button from one client point to another.
drag() {
    xdotool mousemove --window "$VIEWER" "$1" "$2" mousedown 1
    sleep 0.05
    xdotool mousemove --window "$VIEWER" "$3" "$4"
    sleep 0.05
    xdotool mouseup 1
}

# view LABEL KEYS YAW PITCH ZOOM: after the keys the viewer shows this view.
view() {
    local label=$1 keys=$2 yaw=$3 pitch=$4 zoom=$5
    # shellcheck disable=SC2086
    [ -z "$keys" ] || e2e_key $keys
    e2e_expect_view "$VIEWER" "$label" 32 8 --yaw "$yaw" --pitch "$pitch" --zoom "$zoom"
}

# At 320 x 240 the start view's centre needs level 3; eight Page Ups (zoom 1.1^8, as the viewer
# multiplies it) need level 4, which only the loader brings. Drags at that zoom turn by pixels times
# the view's scale.
scale=$(dbl 1)
for ((i = 0; i < 8; i++)); do scale=$(dbl "$scale / 1.1"); done
zoom=$(dbl "1 / $scale")
for name in folder config; do
    path=pyramid
    [ "$name" = config ] && path=pyramid/config.json
    if e2e_open "$name" "$PROGRAM" -w 320x240 "$path"; then
        view "$name-start" "" 0 0 1
        view "$name-f2" F2 90 0 1
        view "$name-f6" F6 0 90 1
        view "$name-f4" F4 -90 0 1
        view "$name-zoom" "Prior Prior Prior Prior Prior Prior Prior Prior" -90 0 "$zoom"
        e2e_key a
        e2e_expect_view "$VIEWER" "$name-smooth" 32 8 --yaw -90 --pitch 0 --zoom "$zoom" --smooth
        e2e_key a
        drag 100 100 137 77
        view "$name-drag" "" "$(dbl "-90 + 37 * $scale")" "$(dbl "-23 * $scale")" "$zoom"
        e2e_close "$name"
    fi
done

# A broken config.json: the "Load Error" box, no window, exit code 1.
mkdir -p broken
printf '{"type": "multires", "multiRes": {"path": "/%%l/%%s%%y_%%x", "tileResolution": 0' >broken/config.json
e2e_spawn broken "$PROGRAM" broken/config.json
if box=$(e2e_wait_window "Load Error"); then
    e2e_activate "$box"
    e2e_key Return
    e2e_log "ok: a broken config.json shows \"Load Error\""
else
    e2e_fail "broken config.json: no box \"Load Error\" appeared"
    cat "$E2E_DIR/broken.out" >&2
fi
e2e_expect_exit "$e2e_pid" 1 "broken config.json"

# A big pyramid (cube 2600, tiles of 64: over 13000 tiles), so that turning and zooming keep the loader
# reading for a while.
convert -size 8192x4096 gradient:red-blue -quality 90 big.jpg 2>convert.log || {
    e2e_log "convert failed:"; cat convert.log >&2
    exit 1
}
make_pyramid big --tile 64 big.jpg

if e2e_open close-loading "$PROGRAM" -w 800x600 big; then
    e2e_busy_reading close-loading "$PID" && e2e_close close-loading
fi

# As from a terminal: SIGTERM with its default action, which the viewer's handler passes on.
e2e_spawn term-loading env --default-signal=TERM "$PROGRAM" -w 800x600 big
PID=$e2e_pid
if e2e_await_viewer term-loading && e2e_busy_reading term-loading "$PID"; then
    kill -s TERM "$PID"
    e2e_wait_exit "$PID" 2
    if [ "$e2e_rc" = $((128 + $(kill -l TERM))) ]; then
        e2e_log "ok: SIGTERM while tiles load ends the viewer ($e2e_rc)"
    else
        e2e_fail "SIGTERM while tiles load: exit $e2e_rc, expected $((128 + $(kill -l TERM))) within 2 seconds"
        cat "$E2E_DIR/term-loading.out" >&2
    fi
fi
e2e_finish
