#!/usr/bin/env bash
# Our face order and orientation against Pannellum's: its generate.py has Hugin's nona cut an
# equirectangular picture into the faces f b u d l r, as one rectilinear view of 90 degrees of the
# picture turned six ways (nona's input pitch and yaw, which turn the picture, not the view: p-90 for
# up, y90 for left), and cuts those faces into tiles as nona writes them. The same views here, of a picture with detail everywhere, must
# equal orvex-cube's faces 0 2 4 5 3 1 up to the two cuts' sampling (mean error under 0.5%), and
# differ clearly (over 5%) from every other face and from each face turned.
#
#   nona.sh ORVEX_CUBE
#
# Exit code 0 when every check passed, 77 when nona or ImageMagick is missing, 1 otherwise.
set -u
cube=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
for p in nona convert compare; do
    command -v "$p" >/dev/null 2>&1 || { echo "SKIP: $p is not installed" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

convert -size 1024x512 -seed 11 plasma:fractal -blur 0x1 pano.png || exit 1
size=320
{
    echo "p E0 R0 f0 h$size w$size n\"TIFF_m\" u0 v90"
    echo "m g1 i0 m2 p0.00784314"
    # the picture's pitch and yaw for f b u d l r
    for view in "0 0" "0 180" "-90 0" "90 0" "0 90" "0 -90"; do
        set -- $view
        echo "i a0 b0 c0 d0 e0 f4 h512 w1024 n\"$work/pano.png\" r0 v360 p$1 y$2"
    done
    echo v
    echo '*'
} >cubic.pto
nona -o face cubic.pto >nona.log 2>&1 || { cat nona.log >&2; exit 1; }
mkdir -p ours && "$cube" --size $size -o ours/face pano.png >cube.log 2>&1 || { cat cube.log >&2; exit 1; }

mae() { compare -metric MAE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

failures=0
letters=(f b u d l r)
files=(0 2 4 5 3 1)
for i in 0 1 2 3 4 5; do
    theirs=face000$i.tif mine=ours/face${files[i]}.png
    error=$(mae "$theirs" "$mine")
    if below "$error" 0.005; then
        echo "ok: ${letters[i]} is file ${files[i]} (mean error $error)"
    else
        echo "FAIL: ${letters[i]} against file ${files[i]}: mean error $error" >&2
        failures=$((failures + 1))
    fi
    for other in 0 1 2 3 4 5; do
        [ "$other" = "${files[i]}" ] && continue
        error=$(mae "$theirs" "ours/face$other.png")
        below "$error" 0.05 && { echo "FAIL: ${letters[i]} is as close to file $other ($error)" >&2; failures=$((failures + 1)); }
    done
    for turn in 90 180 270; do
        convert "$mine" -rotate $turn turned.png
        error=$(mae "$theirs" turned.png)
        below "$error" 0.05 && { echo "FAIL: ${letters[i]} is as close to file ${files[i]} turned by $turn ($error)" >&2; failures=$((failures + 1)); }
    done
done
exit $((failures > 0))
