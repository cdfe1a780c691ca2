#!/usr/bin/env bash
# The Windows build's JPEG, PNG and TIFF readers (the system's imaging component, under wine) against
# the Linux build's (libjpeg, libpng, libtiff) on the same files: PNG files of every colour type, depth
# and interlacing, with and without tRNS, and TIFF files of every layout and lossless compression the
# Linux build reads, must give the same bytes; JPEG files of every kind read may
# differ by at most JPEG_TOLERANCE levels in any sample (two decoders); and every broken file of the
# reader tests must be refused by both.
#
#   readers.sh WINEPREFIX READ_CHECK_EXE READ_CHECK
#
# Exit code 0 when every check passed, 77 when wine or the Windows program is missing, 1 otherwise.
set -u
# shellcheck source=tests/wine/prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"
# TIFF files that wine's decoder refuses and libtiff reads: BigTIFF, and 16-bit gray with an extra
# sample (no pixel format of the imaging component holds it). The Windows build must refuse exactly
# these too, with its load error, and read every other file as the Linux build does.
wic_refuses() {
    case $1 in
        tiff-bigtiff-* | tiff-16-bit-gray-associated-* | tiff-16-bit-gray-unassociated-* | tiff-16-bit-gray-unspecified-*)
            return 0 ;;
    esac
    return 1
}
# Measured with this test against wine's decoder: 0 on gray and 4:4:4 files, 4 on 4:2:0 files (the
# two decoders rebuild subsampled colour differently).
JPEG_TOLERANCE=4

if [ $# -ne 3 ]; then
    echo "usage: readers.sh WINEPREFIX READ_CHECK_EXE READ_CHECK" >&2
    exit 2
fi
abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
prefix=$(abs "$1") exe=$(abs "$2") check=$(abs "$3")
wine_require "$exe"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/linux" "$work/windows"
"$check" --fixtures "$work/files" || exit 1

wine_prefix_ready "$prefix" "$work/wineboot.log" || exit 1

cd "$work/files" || exit 1
files=(*.png *.jpg *.tif)
"$check" ../linux "${files[@]}" >../linux.txt || { echo "FAIL: the Linux reader check failed"; exit 1; }
timeout 240 wine "$exe" ../windows "${files[@]}" 2>../wine.log | tr -d '\r' >../windows.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "FAIL: the Windows reader check failed"; cat ../wine.log; exit 1; }

while read -r name rest; do
    if wic_refuses "$name"; then echo "$name refused"; else echo "$name $rest"; fi
done <../linux.txt >../expected.txt
failures=0
if ! diff ../expected.txt ../windows.txt >../results.diff; then
    echo "FAIL: the two builds read or refuse different files (< Linux, as wine's decoder should give it; > Windows):"
    cat ../results.diff
    failures=$((failures + 1))
fi
same=0 jpeg_worst=0 jpeg_count=0
while read -r name width _; do
    [ "$width" = refused ] && continue
    wic_refuses "$name" && continue
    case $name in
        *.png | *.tif)
            if cmp -s "../linux/$name.ppm" "../windows/$name.ppm"; then
                same=$((same + 1))
            else
                echo "FAIL: $name: the pixels differ"
                failures=$((failures + 1))
            fi ;;
        *.jpg)
            [ -f "../windows/$name.ppm" ] || continue
            d=$("$check" --diff "../linux/$name.ppm" "../windows/$name.ppm")
            jpeg_count=$((jpeg_count + 1))
            if [ "$d" = "sizes differ" ] || [ "$d" -gt "$JPEG_TOLERANCE" ]; then
                echo "FAIL: $name: largest difference $d (at most $JPEG_TOLERANCE allowed)"
                failures=$((failures + 1))
            fi
            [ "$d" != "sizes differ" ] && [ "$d" -gt "$jpeg_worst" ] && jpeg_worst=$d ;;
    esac
done <../linux.txt
refused=$(grep -c ' refused$' ../linux.txt)
wic_only=$(($(grep -c ' refused$' ../expected.txt) - refused))
echo "PNG and TIFF files with the same pixels: $same; JPEG files compared: $jpeg_count (largest difference $jpeg_worst); refused by both: $refused; TIFF files only the Linux build reads: $wic_only"
[ "$failures" -eq 0 ]
