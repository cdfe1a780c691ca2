#!/usr/bin/env bash
# The view set-up of the Windows build (32-bit x86, under wine) against the Linux build's: view-check
# digests the view matrices (the doubles, bit for bit) and the 16.16 vectors of a dense sweep of views
# in blocks, and every block must be equal. With the runtimes' own sine and cosine the matrices of
# nearly every block differ in last bits.
#
#   view.sh WINEPREFIX VIEW_CHECK_EXE VIEW_CHECK
#
# Exit code 0 when every block matched, 77 when wine or the Windows program is missing, 1 otherwise.
set -u
# shellcheck source=tests/wine/prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"

if [ $# -ne 3 ]; then
    echo "usage: view.sh WINEPREFIX VIEW_CHECK_EXE VIEW_CHECK" >&2
    exit 2
fi
prefix=$1 exe=$2 check=$3
wine_require "$exe"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
"$check" >"$work/linux.txt" || { echo "FAIL: the Linux view check failed"; exit 1; }
wine_prefix_ready "$prefix" "$work/wineboot.log" || exit 1
timeout 300 wine "$exe" 2>"$work/wine.log" | tr -d '\r' >"$work/windows.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "FAIL: view-check.exe failed"; cat "$work/wine.log"; exit 1; }
if ! diff "$work/linux.txt" "$work/windows.txt" >"$work/blocks.diff"; then
    echo "FAIL: the two builds set up different rays in these blocks of views (< Linux, > Windows):"
    cat "$work/blocks.diff"
    exit 1
fi
echo "ok: $(wc -l <"$work/linux.txt") blocks of views set up the same rays in both builds"
