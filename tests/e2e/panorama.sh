#!/usr/bin/env bash
# Panoramas as people have them, end to end: under a private Xvfb with openbox the viewer opens a
# JPEG equirectangular panorama with -e, the PNG face set that orvex-cube cuts from it, and with
# -c cross the cross that orvex-cube packs from those faces; every picture it shows, at the start and
# after F-keys, is compared pixel for pixel with orvex-snap of the same view (--equirect and --cube
# cross for the one-picture forms). All three must also agree with each other. A phone band with
# Photo Sphere metadata opens placed and at its start view. The file manager's way in: the desktop
# entry's command, its %f a file name with blanks, opens the panorama.
#
#   panorama.sh ORVEX ORVEX_SNAP ORVEX_CUBE E2E_GRAB DESKTOP_ENTRY
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 5 ]; then
    e2e_log "usage: panorama.sh ORVEX ORVEX_SNAP ORVEX_CUBE E2E_GRAB DESKTOP_ENTRY"
    exit 2
fi
PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") CUBE_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")
DESKTOP_ENTRY=$(e2e_abs "$5")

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

# The desktop entry's command as a launcher runs it: its words, the program for "orvex" and %f one
# argument, the file's name, here with blanks as cameras and desktops write them.
mkdir -p "My Pictures"
cp pano.jpg "My Pictures/My Panorama 2.jpg"
E2E_FACES="My Pictures/My Panorama 2.jpg"
command=()
for word in $(sed -n 's/^Exec=//p' "$DESKTOP_ENTRY"); do
    case $word in
        orvex) command+=("$PROGRAM") ;;
        %f) command+=("$E2E_DIR/$E2E_FACES") ;;
        *) command+=("$word") ;;
    esac
done
if [ "${#command[@]}" -lt 2 ]; then
    e2e_fail "no command in $DESKTOP_ENTRY"
elif e2e_open desktop-entry "${command[@]}"; then
    view entry-start "" 0 0 --equirect
    view entry-f3 F3 180 0 --equirect
    e2e_close desktop-entry
fi

# A phone's panorama band with Photo Sphere metadata: 360 x 70 degrees placed above the horizon, its
# start view from the metadata (heading 110 of a picture facing 20, 10 degrees up), which orvex-snap
# takes too; the same view named explicitly, and F1 afterwards.
cat >band.xmp <<'XMP'
<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:GPano="http://ns.google.com/photos/1.0/panorama/"
 GPano:FullPanoWidthPixels="1024" GPano:FullPanoHeightPixels="512" GPano:CroppedAreaImageWidthPixels="1024"
 GPano:CroppedAreaImageHeightPixels="200" GPano:CroppedAreaLeftPixels="0" GPano:CroppedAreaTopPixels="120"
 GPano:PoseHeadingDegrees="20" GPano:InitialViewHeadingDegrees="110" GPano:InitialViewPitchDegrees="10"/>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>
XMP
if convert pano.jpg -crop 1024x200+0+120 +repage -profile band.xmp band.jpg 2>convert.log; then
    E2E_FACES=band.jpg
    if open_viewer band -e band.jpg; then
        e2e_expect_view "$VIEWER" band-start 32 8 --equirect
        e2e_expect_view "$VIEWER" band-start-named 32 8 --equirect --yaw 90 --pitch -10
        view band-f1 F1 0 0 --equirect
        e2e_close band
    fi
else
    e2e_fail "convert could not write the band: $(cat convert.log)"
fi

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
