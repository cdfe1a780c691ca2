#!/usr/bin/env bash
# Panoramas as people have them, end to end: under a private Xvfb with openbox the viewer opens a
# JPEG equirectangular panorama with -e, the PNG face set that orvex-cube cuts from it, and with
# -c cross the cross that orvex-cube packs from those faces; every picture it shows, at the start and
# after F-keys, is compared pixel for pixel with orvex-snap of the same view (--equirect and --cube
# cross for the one-picture forms). All three must also agree with each other.
#
#   panorama.sh ORVEX ORVEX_SNAP ORVEX_CUBE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 4 ]; then
    e2e_log "usage: panorama.sh ORVEX ORVEX_SNAP ORVEX_CUBE E2E_GRAB"
    exit 2
fi
PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") CUBE_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify
trap 'e2e_cleanup' EXIT
e2e_workdir panorama
e2e_start_x 24

# A 1024 x 512 JPEG panorama with detail everywhere (a seeded plasma over a gradient), and the PNG
# faces cut from it.
convert -size 1024x512 -seed 7 plasma:fractal -blur 0x1 \( -size 1024x512 gradient:white-navy \) \
    -compose multiply -composite -quality 90 pano.jpg 2>convert.log || {
    e2e_log "convert failed:"; cat convert.log >&2
    exit 1
}
mkdir -p faces
"$CUBE_TOOL" -o faces/pano pano.jpg >cube.log 2>&1 || {
    e2e_log "orvex-cube failed:"; cat cube.log >&2
    exit 1
}

# view LABEL KEYS YAW PITCH [snap options]: after the keys the viewer shows this view.
view() {
    local label=$1 keys=$2 yaw=$3 pitch=$4
    shift 4
    # shellcheck disable=SC2086
    [ -z "$keys" ] || e2e_key $keys
    e2e_expect_view "$VIEWER" "$label" 32 8 --yaw "$yaw" --pitch "$pitch" "$@"
}

# open LABEL ARGS...: starts the viewer and waits for its window; sets VIEWER, PID.
open_viewer() {
    local label=$1
    shift
    e2e_open "$label" "$PROGRAM" -w 420x330 "$@"
}

E2E_KEEP=1  # the pictures of the two runs are compared below
E2E_FACES=pano.jpg
if open_viewer jpeg-e -e pano.jpg; then
    view e-start "" 0 0 --equirect
    view e-f2 F2 90 0 --equirect
    view e-f5 F5 0 -90 --equirect
    view e-f6 F6 0 90 --equirect
    e2e_close jpeg-e
fi

E2E_FACES=faces/pano0.png
if open_viewer png-faces faces/pano3.png; then
    view faces-start "" 0 0
    view faces-f2 F2 90 0
    view faces-f5 F5 0 -90
    view faces-f6 F6 0 90
    e2e_close png-faces
fi

# The faces packed into one cross, opened with -c cross.
"$CUBE_TOOL" --faces --pack cross -o cross faces/pano0.png >pack.log 2>&1 || {
    e2e_log "orvex-cube --pack failed:"; cat pack.log >&2
    exit 1
}
E2E_FACES=cross.png
if open_viewer cross -c cross cross.png; then
    view cross-start "" 0 0 --cube cross
    view cross-f2 F2 90 0 --cube cross
    view cross-f5 F5 0 -90 --cube cross
    view cross-f6 F6 0 90 --cube cross
    e2e_close cross
fi

# The panorama, its faces and their cross show the same pictures.
for v in start f2 f5 f6; do
    for other in e cross; do
        ae=$(e2e_ae "$other-$v-shot.png" "faces-$v-shot.png")
        if [ "$ae" = 0 ]; then
            e2e_log "ok: $other and the PNG faces agree: $v"
        else
            e2e_fail "$other and the PNG faces differ at $v: $ae pixels"
        fi
    done
done

# An unknown layout: the "Error" box says so, no window, exit code 1.
e2e_spawn bad-layout "$PROGRAM" -c 4x3 cross.png
if box=$(e2e_wait_window "Error"); then
    e2e_activate "$box"
    e2e_key Return
    e2e_log "ok: -c 4x3 shows \"Error\""
else
    e2e_fail "-c 4x3: no box \"Error\" appeared"
fi
e2e_expect_exit "$e2e_pid" 1 "-c 4x3"

# An unreadable panorama: the "Load Error" box names it, no window, exit code 1.
printf 'not a JPEG file' >broken.jpg
e2e_spawn broken "$PROGRAM" -e broken.jpg
if box=$(e2e_wait_window "Load Error"); then
    e2e_activate "$box"
    e2e_key Return
    e2e_log "ok: broken.jpg shows \"Load Error\""
else
    e2e_fail "broken.jpg: no box \"Load Error\" appeared"
fi
e2e_expect_exit "$e2e_pid" 1 "broken.jpg"
e2e_finish
