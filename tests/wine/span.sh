#!/usr/bin/env bash
# The Windows build's vector span renderers (32-bit x86) against its plain ones, byte for byte, under
# wine: span-check.exe draws random rows and frames with every variant the processor runs.
#
#   span.sh WINEPREFIX SPAN_CHECK_EXE
#
# Exit code 0 when every row and frame matched, 77 when wine or the program is missing, 1 otherwise.
set -u
# shellcheck source=tests/wine/prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"

if [ $# -ne 2 ]; then
    echo "usage: span.sh WINEPREFIX SPAN_CHECK_EXE" >&2
    exit 2
fi
prefix=$1 exe=$2
wine_require "$exe"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine_prefix_ready "$prefix" "$work/wineboot.log" || exit 1
timeout 600 wine "$exe" 2>"$work/wine.log" | tr -d '\r'
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || { echo "FAIL: span-check.exe ended with $rc"; cat "$work/wine.log"; exit 1; }
