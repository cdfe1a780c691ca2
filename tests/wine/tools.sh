#!/usr/bin/env bash
# The Windows tools under wine, against the Linux ones on the same inputs and on one thread against four:
# - orvex-sample.exe writes the same face files, byte for byte;
# - orvex-cube.exe cuts a PNG equirectangular picture, read through the system's imaging component,
#   into the same faces: BMP faces byte for byte, PNG faces (written by the system's encoder) pixel
#   for pixel, JPEG faces readable pictures of the right size; and the same picture taken as an eac
#   frame into the same bytes;
# - orvex-snap.exe renders the same stills of a face set and of the panorama, at 32 and 16 bits, nearest
#   and smooth, as PPM byte for byte and as PNG pixel for pixel, a name with blanks included;
# - orvex-cube.exe and orvex-tiles.exe write the same bytes on one thread and on four, where their pool
#   runs on the system's threads and every worker encodes and decodes through the imaging component:
#   PNG and JPEG faces of a JPEG panorama, JPEG and PNG pyramids of it, and a pyramid of the PNG faces,
#   which the workers read.
#
#   tools.sh WINEPREFIX WINDOWS_TOOLS_DIR LINUX_TOOLS_DIR
#
# Exit code 0 when every check passed, 77 when wine, ImageMagick or the Windows tools are missing,
# 1 otherwise.
set -u
# shellcheck source=tests/wine/prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"

if [ $# -ne 3 ]; then
    echo "usage: tools.sh WINEPREFIX WINDOWS_TOOLS_DIR LINUX_TOOLS_DIR" >&2
    exit 2
fi
prefix=$1 win=$2 linux=$3
for tool in orvex-sample orvex-cube orvex-snap orvex-tiles; do wine_require "$win/$tool.exe"; done
for tool in convert compare; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine_prefix_ready "$prefix" "$work/wineboot.log" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_windows DIR NAME ARGS...: the Windows tool with ARGS in DIR, made when missing.
run_windows() {
    local dir=$1 tool=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && timeout 120 wine "$win/$tool.exe" "$@") >windows.log 2>&1 || fail "$tool.exe $*: $(cat windows.log)"
}
# run_both NAME ARGS...: the Linux tool with ARGS in linux/, the Windows one in windows/ (relative
# names, so that both write the same names).
run_both() {
    local tool=$1
    shift
    (cd linux && "$linux/$tool" "$@") >linux.log 2>&1 || fail "$tool $*: $(cat linux.log)"
    run_windows windows "$tool" "$@"
}
same_bytes() {
    cmp -s "linux/$1" "windows/$1" || fail "$1 differs between the builds"
}
same_pixels() {
    local ae
    ae=$(compare -metric AE "linux/$1" "windows/$1" null: 2>&1)
    [ "$ae" = 0 ] || fail "$1: $ae pixels differ between the builds"
}

mkdir -p linux windows
run_both orvex-sample -o pano --size 96
for i in 0 1 2 3 4 5; do same_bytes "pano$i.bmp"; done
# One panorama for both: the faces side by side, with a grid, as a PNG picture of 384 x 192.
convert linux/pano0.bmp linux/pano1.bmp linux/pano2.bmp linux/pano3.bmp +append -resize '384x192!' \
    -fill none -stroke '#ff0080' -draw 'path "M 0,96 L 384,96 M 192,0 L 192,192"' PNG24:linux/equi.png ||
    { echo "FAIL: convert"; exit 1; }
cp linux/equi.png windows/equi.png

run_both orvex-cube -o face --size 48 equi.png
for i in 0 1 2 3 4 5; do same_pixels "face$i.png"; done
run_both orvex-cube -o face --size 47 --format bmp equi.png
for i in 0 1 2 3 4 5; do same_bytes "face$i.bmp"; done
# The eac cut's warp and blend in integer steps from one arctangent of our own: the same bytes.
run_both orvex-cube -o eac --cube eac --pack 6x1 --format bmp equi.png
same_bytes eac.bmp
run_both orvex-cube -o face --size 40 --format jpg --quality 80 equi.png
for i in 0 1 2 3 4 5; do
    [ "$(identify -format '%m %wx%h' "windows/face$i.jpg" 2>&1)" = "JPEG 40x40" ] ||
        fail "face$i.jpg of orvex-cube.exe is no 40x40 JPEG picture"
done

mkdir -p "linux/My Pano" "windows/My Pano"
for i in 0 1 2 3 4 5; do
    cp "linux/pano$i.bmp" "linux/My Pano/pano $i.bmp"
    cp "linux/pano$i.bmp" "windows/My Pano/pano $i.bmp"
done
run_both orvex-snap --size 120x90 --yaw 30 --pitch 10 --zoom 1.5 -o still.ppm pano0.bmp
same_bytes still.ppm
run_both orvex-snap --size 120x90 --yaw -60 --depth 16 --gray -o still16.ppm "My Pano/pano 3.bmp"
same_bytes still16.ppm
run_both orvex-snap --size 100x80 --pitch -40 --equirect -o equi-still.png equi.png
same_pixels equi-still.png
# smooth mode, at 32 bits and at 16, zoomed out so that the levels count
run_both orvex-snap --size 120x90 --yaw 33.3 --pitch 11.7 --roll 5 --zoom 0.3 --smooth -o smooth.ppm pano0.bmp
same_bytes smooth.ppm
run_both orvex-snap --size 120x90 --yaw -61 --depth 16 --smooth -o smooth16.ppm pano0.bmp
same_bytes smooth16.ppm

# One thread against four, in t1/ and t4/: every face, and pyramids of several levels and many tiles.
convert -size 1600x800 -seed 11 plasma:fractal -blur 0x1 -quality 90 pano.jpg ||
    { echo "FAIL: convert"; exit 1; }
for threads in 1 4; do
    run_windows "t$threads" orvex-cube --threads "$threads" -o face --size 200 ../pano.jpg
    run_windows "t$threads" orvex-cube --threads "$threads" -o face --size 200 --format jpg ../pano.jpg
    run_windows "t$threads" orvex-tiles --threads "$threads" --tile 64 -o jpg ../pano.jpg
    run_windows "t$threads" orvex-tiles --threads "$threads" --tile 64 --format png -o png ../pano.jpg
    run_windows "t$threads" orvex-tiles --threads "$threads" --tile 32 --faces -o faces face0.png
done
for name in face0.png face5.png face0.jpg face5.jpg jpg/config.json png/4/f3_3.png faces/config.json; do
    [ -s "t1/$name" ] || fail "t1/$name was not written"
done
tiles=$(find t1/jpg -name '*.jpg' | wc -l)
[ "$tiles" -gt 100 ] || fail "the JPEG pyramid has $tiles tiles"
diff -r t1 t4 >diff.log || fail "one thread and four differ: $(head -20 diff.log)"

if [ "$failures" -eq 0 ]; then
    echo "ok: the Windows tools match the Linux ones, and on four threads themselves on one"
    exit 0
fi
exit 1
