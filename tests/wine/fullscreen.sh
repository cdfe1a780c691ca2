#!/usr/bin/env bash
# Fullscreen of the Windows program under wine: sets up the wine prefix (kept between runs, since a
# new one takes a while) and runs the end-to-end fullscreen checks of tests/e2e on the program.
#   fullscreen.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
# Exit code 0 when every check passed, 77 when wine or the program is missing, 1 otherwise.
set -u
SKIP=77
[ $# -eq 5 ] || { echo "usage: fullscreen.sh WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB" >&2; exit 2; }
prefix=$1
for tool in wine wineboot wineserver; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
[ -f "$2" ] || { echo "SKIP: $2 has not been built (make windows)"; exit $SKIP; }

if ! [ -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    # wineboot needs no display for a prefix; a failure means this wine cannot run the program.
    if ! WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
        timeout 240 wineboot -i >"$prefix.log" 2>&1; then
        echo "SKIP: wine cannot set up a prefix"; cat "$prefix.log"
        exit $SKIP
    fi
    WINEPREFIX=$prefix timeout 60 wineserver -w
fi
exec bash "$(dirname "${BASH_SOURCE[0]}")/../e2e/fullscreen.sh" --wine "$prefix" "${@:2}"
