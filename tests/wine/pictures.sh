#!/usr/bin/env bash
# The Windows program's JPEG, PNG and TIFF readers under wine, in the viewer: orvex.exe reads its
# pictures through the system's imaging component, orvex-snap through libpng, libjpeg and libtiff.
# - A face set of six PNG files of different kinds (8 and 16 bits, alpha, palette, gray, interlaced):
#   each of the six sides equals orvex-snap's view pixel for pixel.
# - A face set of six TIFF files (8- and 16-bit RGB, straight and associated alpha, strips and tiles,
#   uncompressed, LZW and Deflate): each side equals orvex-snap's view pixel for pixel.
# - A WebP and a HEIC picture, which the Linux build reads: wine has no codec for them, so the viewer
#   shows its "Load Error" box and ends with 1.
# - A JPEG panorama with -e: each of the six sides is near orvex-snap --equirect's view, within the
#   differences of two JPEG decoders (JPEG_LARGEST, JPEG_MEAN).
# - The PNG face set under a Windows path with blanks, which wine hands over in double quotes as
#   Explorer does: the viewer opens it and shows what orvex-snap shows.
#
#   pictures.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"

if [ $# -ne 5 ]; then
    e2e_log "usage: pictures.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
    exit 2
fi
WINE_PREFIX=$(e2e_abs "$1") PROGRAM=$(e2e_abs "$2") E2E_SNAP=$(e2e_abs "$3") SAMPLE_TOOL=$(e2e_abs "$4") E2E_GRAB=$(e2e_abs "$5")

e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify wine wineboot wineserver
if ! [ -f "$PROGRAM" ]; then
    e2e_log "SKIP: $PROGRAM has not been built (make windows)"
    exit "$E2E_SKIP"
fi
export WINEPREFIX=$WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'e2e_cleanup; wineserver -k 2>/dev/null' EXIT
e2e_workdir wine-pictures
E2E_WAIT=30
WINDOW=420x330
# Two JPEG decoders rebuild 4:2:0 colour differently, most at hard coloured edges: the largest
# difference in a channel and the mean over every channel of the six views, in 8-bit levels, may be
# at most these. Measured with this test: largest 24 (12 to 24 by view), mean 0.54 to 0.74.
JPEG_LARGEST=32
JPEG_MEAN=1.5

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

# F1 to F6 look straight at the files 0 to 5, or at the panorama's six directions.
views=("F1 0 0" "F2 90 0" "F3 180 0" "F4 -90 0" "F5 0 -90" "F6 0 90")

# Starts orvex.exe with the arguments and waits for its window; sets VIEWER and PID.
start_viewer() {
    local label=$1
    shift
    e2e_open "$label" wine "$PROGRAM" -w "$WINDOW" "$@"
}


# The largest and the mean difference of two pictures of one size over every channel, in 8-bit
# levels: "LARGEST MEAN" (the mean with two decimals), or "error: ..." .
differences() {
    local pae mae
    pae=$(compare -metric PAE "$1" "$2" null: 2>&1)
    mae=$(compare -metric MAE "$1" "$2" null: 2>&1)
    pae=${pae#*(} mae=${mae#*(}
    pae=${pae%)*} mae=${mae%)*}
    case "$pae$mae" in
        ''|*[!0-9.e+-]*) echo "error: $pae $mae" ;;
        *) awk -v p="$pae" -v m="$mae" 'BEGIN { printf "%d %.2f\n", p * 255 + 0.5, m * 255 }' ;;
    esac
}

# Compares the window with orvex-snap of one view, polling while the viewer renders:
# near_view LABEL SNAP-OPTIONS...; passes when the largest difference is at most JPEG_LARGEST and the
# mean at most JPEG_MEAN. Keeps the worst figures seen in WORST_LARGEST and WORST_MEAN.
near_view() {
    local label=$1 size w h i d="no screenshot" largest mean
    shift
    local shot="$E2E_DIR/$label-shot.png" want="$E2E_DIR/$label-want.png"
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        size=$(e2e_window_size "$VIEWER")
        read -r w h <<<"$size"
        if [ "$size" != "$(e2e_image_size "$want" 2>/dev/null)" ]; then
            e2e_snap "$want" "$w" "$h" 32 "$@" || { e2e_fail "$label: no expected picture"; return 1; }
        fi
        if e2e_shot "$VIEWER" "$shot"; then
            d=$(differences "$shot" "$want")
            read -r largest mean <<<"$d"
            if [ "${d#error}" = "$d" ] && [ "$largest" -le "$JPEG_LARGEST" ] &&
                awk -v m="$mean" -v t="$JPEG_MEAN" 'BEGIN { exit !(m <= t) }'; then
                e2e_log "ok: $label (${w}x$h), largest difference $largest, mean $mean"
                [ "$largest" -gt "$WORST_LARGEST" ] && WORST_LARGEST=$largest
                awk -v m="$mean" -v t="$WORST_MEAN" 'BEGIN { exit !(m > t) }' && WORST_MEAN=$mean
                rm -f "$shot" "$want"
                return 0
            fi
        fi
        sleep 0.1
    done
    e2e_fail "$label (${w}x$h, snap $*): largest and mean difference $d, more than $JPEG_LARGEST, $JPEG_MEAN; see $shot, $want"
    return 1
}

e2e_start_x 24
# At depth 24 of the X screen the program runs at 32 bits.
if start_viewer png-faces "$E2E_FACES"; then
    for view in "${views[@]}"; do
        read -r key yaw pitch <<<"$view"
        e2e_key "$key"
        e2e_expect_view "$VIEWER" "png-$key" 32 8 --yaw "$yaw" --pitch "$pitch"
    done
    e2e_close png-faces alt+F4
fi

# The same faces as TIFF files of different kinds.
mkdir -p tiff
make_tiff() {
    local index=$1
    shift
    convert "sample/pano$index.bmp" "$@" "TIFF:tiff/face$index.tif" || { e2e_log "convert failed for TIFF face $index"; exit 1; }
}
tiles=(-define tiff:tile-geometry=48x48)
make_tiff 0 -alpha off -type TrueColor -depth 8 -compress None
make_tiff 1 -alpha off -type TrueColor -depth 8 -compress LZW
make_tiff 2 -alpha off -type TrueColor "${fine16[@]}" -compress Zip
make_tiff 3 "${ramp_alpha[@]}" -type TrueColorAlpha "${fine16[@]}" -define tiff:alpha=unassociated "${tiles[@]}" -compress LZW
make_tiff 4 "${ramp_alpha[@]}" -type TrueColorAlpha "${fine16[@]}" -define tiff:alpha=associated -compress Zip
make_tiff 5 -alpha off -type TrueColor -depth 8 "${tiles[@]}" -compress Zip
E2E_FACES=tiff/face0.tif
if start_viewer tiff-faces "$E2E_FACES"; then
    for view in "${views[@]}"; do
        read -r key yaw pitch <<<"$view"
        e2e_key "$key"
        e2e_expect_view "$VIEWER" "tiff-$key" 32 8 --yaw "$yaw" --pitch "$pitch"
    done
    e2e_close tiff-faces alt+F4
fi
E2E_FACES=faces/face0.png

# Pictures the Linux build reads and wine has no codec for: the "Load Error" box, exit code 1.
convert sample/pano0.bmp -define webp:lossless=true WEBP:pano.webp || { e2e_log "convert failed for WebP"; exit 1; }
others=(pano.webp)
if convert sample/pano0.bmp -quality 90 HEIC:pano.heic 2>heic.log && [ -s pano.heic ]; then
    others+=(pano.heic)
else
    e2e_log "note: no HEIC encoder here, the HEIC case is left out"
fi
for name in "${others[@]}"; do
    "$E2E_SNAP" --size 64x48 --equirect -o "$name-linux.ppm" "$name" 2>"$name-linux.log" ||
        { e2e_fail "$name: the Linux build does not read it: $(cat "$name-linux.log")"; continue; }
    e2e_spawn "$name" wine "$PROGRAM" -e "$name"
    if box=$(e2e_wait_window "Load Error"); then
        e2e_activate "$box"
        e2e_key Return
        e2e_log "ok: $name shows \"Load Error\""
    else
        e2e_fail "$name: no box \"Load Error\" appeared"
    fi
    e2e_expect_exit "$e2e_pid" 1 "$name"
done

# Names with blanks and a backslash, as Explorer passes them; orvex-snap gets the same files.
mkdir -p "My Pictures"
for index in 0 1 2 3 4 5; do cp "faces/face$index.png" "My Pictures/face $index.png"; done
E2E_FACES="My Pictures/face 2.png"
if start_viewer quoted-path 'My Pictures\face 2.png'; then
    e2e_expect_view "$VIEWER" quoted-path 32 8
    e2e_key F6
    e2e_expect_view "$VIEWER" quoted-path-F6 32 8 --pitch 90
    e2e_close quoted-path alt+F4
fi
E2E_FACES=faces/face0.png

# A panorama with smooth areas and hard edges: plasma under a grid, as a 4:2:0 JPEG.
convert -seed 7 -size 1024x512 plasma:fractal -fill none -stroke black -strokewidth 3 \
    -draw "path 'M 0,128 L 1024,128 M 0,256 L 1024,256 M 0,384 L 1024,384'" \
    -draw "path 'M 128,0 L 128,512 M 384,0 L 384,512 M 640,0 L 640,512 M 896,0 L 896,512'" \
    -sampling-factor 2x2 -quality 90 pano.jpg || { e2e_log "convert failed for the panorama"; exit 1; }
E2E_FACES=pano.jpg
WORST_LARGEST=0 WORST_MEAN=0
if start_viewer jpeg-panorama -e pano.jpg; then
    for view in "${views[@]}"; do
        read -r key yaw pitch <<<"$view"
        e2e_key "$key"
        near_view "jpeg-$key" --equirect --yaw "$yaw" --pitch "$pitch"
    done
    e2e_log "JPEG panorama: largest difference $WORST_LARGEST levels (at most $JPEG_LARGEST), mean $WORST_MEAN (at most $JPEG_MEAN)"
    e2e_close jpeg-panorama alt+F4
fi
e2e_finish
