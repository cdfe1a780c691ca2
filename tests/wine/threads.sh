#!/usr/bin/env bash
# The Windows panorama tools under wine give the same bytes on one thread and on four, where their
# pool runs on the system's threads and every worker encodes and decodes through the system's imaging
# component:
# - orvex-cube.exe cuts a JPEG equirectangular picture into PNG and JPEG faces;
# - orvex-tiles.exe makes JPEG and PNG pyramids of it (faces at once, rows of tiles and tiles on the
#   pool), and a pyramid of the PNG face set, whose faces the workers read.
#
#   threads.sh WINEPREFIX WINDOWS_TOOLS_DIR
#
# Exit code 0 when every check passed, 77 when wine, ImageMagick or the Windows tools are missing,
# 1 otherwise.
set -u
# shellcheck source=tests/wine/prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"

if [ $# -ne 2 ]; then
    echo "usage: threads.sh WINEPREFIX WINDOWS_TOOLS_DIR" >&2
    exit 2
fi
prefix=$1 win=$2
for tool in orvex-cube orvex-tiles; do wine_require "$win/$tool.exe"; done
command -v convert >/dev/null || { echo "skipped: convert is not installed"; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine_prefix_ready "$prefix" "$work/wineboot.log" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

convert -size 1600x800 -seed 11 plasma:fractal -blur 0x1 -quality 90 pano.jpg 2>convert.log ||
    { echo "FAIL: convert: $(cat convert.log)"; exit 1; }

# run THREADS TOOL ARGS...: the Windows tool with --threads THREADS in tTHREADS/, where the names
# are relative.
run() {
    local threads=$1 tool=$2
    shift 2
    mkdir -p "t$threads"
    (cd "t$threads" && timeout 300 wine "$win/$tool.exe" --threads "$threads" "$@") >run.log 2>&1 ||
        fail "$tool.exe --threads $threads $*: $(cat run.log)"
}

for threads in 1 4; do
    run "$threads" orvex-cube -o face --size 200 ../pano.jpg
    run "$threads" orvex-cube -o face --size 200 --format jpg ../pano.jpg
    run "$threads" orvex-tiles --tile 64 -o jpg ../pano.jpg
    run "$threads" orvex-tiles --tile 64 --format png -o png ../pano.jpg
    run "$threads" orvex-tiles --tile 32 --faces -o faces face0.png
done

# Something to compare: every face, and a pyramid of several levels and many tiles.
for name in face0.png face5.png face0.jpg face5.jpg jpg/config.json png/4/f3_3.png faces/config.json; do
    [ -s "t1/$name" ] || fail "t1/$name was not written"
done
tiles=$(find t1/jpg -name '*.jpg' | wc -l)
[ "$tiles" -gt 100 ] || fail "the JPEG pyramid has $tiles tiles"
diff -r t1 t4 >diff.log || fail "one thread and four differ: $(head -20 diff.log)"

if [ "$failures" -eq 0 ]; then
    echo "ok: the Windows tools write the same bytes on one thread and on four ($tiles tiles)"
    exit 0
fi
exit 1
