#!/usr/bin/env bash
# The Windows program's JPEG and PNG readers under wine: a face set of six PNG files of different
# kinds (8 and 16 bits, alpha, palette, gray, interlaced) is shown by orvex.exe, which reads them
# through the system's imaging component, and each of the six sides is compared pixel for pixel with
# orvex-snap of the same view, which reads them through libpng.
#
#   faces.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"

if [ $# -ne 5 ]; then
    e2e_log "usage: faces.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
    exit 2
fi
abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
WINE_PREFIX=$(abs "$1") PROGRAM=$(abs "$2") E2E_SNAP=$(abs "$3") SAMPLE_TOOL=$(abs "$4") E2E_GRAB=$(abs "$5")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify wine wineboot wineserver
if ! [ -f "$PROGRAM" ]; then
    e2e_log "SKIP: $PROGRAM has not been built (make windows)"
    exit "$E2E_SKIP"
fi
export WINEPREFIX=$WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'e2e_cleanup; wineserver -k 2>/dev/null' EXIT
e2e_workdir wine-faces
E2E_WAIT=30
WINDOW=420x330

# The sample panorama's faces, each written as another kind of PNG file.
mkdir -p sample faces
"$SAMPLE_TOOL" -o sample/pano --size 128 >sample.log 2>&1 || {
    e2e_log "orvex-sample failed:"; cat sample.log >&2
    exit 1
}
make_png() {
    local index=$1
    shift
    convert "sample/pano$index.bmp" "$@" || { e2e_log "convert failed for face $index"; exit 1; }
}
# Alpha falling from opaque at the left edge to clear at the right; 16-bit samples scaled so that
# their low bytes vary and the rounding to 8 bits matters.
ramp_alpha=(-alpha set -channel A -fx '1-i/w' +channel)
fine16=(-depth 16 -evaluate multiply 0.9373)
make_png 0 PNG24:faces/face0.png
make_png 1 "${fine16[@]}" PNG48:faces/face1.png
make_png 2 "${ramp_alpha[@]}" "${fine16[@]}" PNG64:faces/face2.png
make_png 3 -colors 200 PNG8:faces/face3.png
make_png 4 -colorspace Gray "${fine16[@]}" PNG:faces/face4.png
make_png 5 "${ramp_alpha[@]}" -interlace PNG PNG32:faces/face5.png
E2E_FACES=faces/face0.png

# Wine's first start in a new prefix creates it; the prefix is kept between runs.
if ! [ -f "$WINE_PREFIX/system.reg" ]; then
    mkdir -p "$WINE_PREFIX"
    e2e_log "wineboot in $WINE_PREFIX"
    if ! timeout 240 wineboot -i >wineboot.log 2>&1; then
        e2e_log "wineboot failed:"; cat wineboot.log >&2
        exit 1
    fi
    timeout 60 wineserver -w
fi

e2e_start_x 24
e2e_spawn wine-png wine "$PROGRAM" -w "$WINDOW" "$E2E_FACES"
PID=$e2e_pid
if ! VIEWER=$(e2e_wait_window Orvex); then
    e2e_fail "no window \"Orvex\" appeared"
    cat "$E2E_DIR/wine-png.out" >&2
    e2e_finish
fi
e2e_activate "$VIEWER"
# F1 to F6 look straight at the files 0 to 5; at depth 24 of the X screen the program runs at 32 bits.
views=("F1 0 0" "F2 90 0" "F3 180 0" "F4 -90 0" "F5 0 -90" "F6 0 90")
for view in "${views[@]}"; do
    read -r key yaw pitch <<<"$view"
    e2e_key "$key"
    e2e_expect_view "$VIEWER" "png-$key" 32 8 --yaw "$yaw" --pitch "$pitch"
done
e2e_activate "$VIEWER"
e2e_key alt+F4
e2e_expect_exit "$PID" 0 "closing the window"
e2e_finish
