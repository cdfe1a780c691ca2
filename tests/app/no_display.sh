#!/usr/bin/env bash
# The viewer without any display: its boxes go to standard error, with their exit codes.
# Usage: no_display.sh ORVEX
set -u
orvex=$1
failed=0

# check NAME WANT_CODE WANT_TEXT ARGS...: runs orvex with no display, expects the exit code and that
# standard error holds the text.
check() {
    local name=$1 want_code=$2 want_text=$3 code
    shift 3
    local err
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$orvex" "$@" 2>&1 >/dev/null)
    code=$?
    if [ "$code" -ne "$want_code" ]; then
        echo "$name: exit code $code, expected $want_code"; failed=1
    fi
    if ! grep -qF -- "$want_text" <<<"$err"; then
        echo "$name: standard error lacks '$want_text':"; echo "$err"; failed=1
    fi
}

check "no arguments" 0 "Parametrs: orvex v.0.10 compiled "
check "no arguments, last help line" 0 "F1-6		sides"
check "two names" 1 "Error: Wrong number of filenames" a0.bmp b0.bmp
check "no digit" 1 "Error: Unable to find digit 0..6 in filename" shot7.bmp
check "missing faces" 1 "Error: Inicialization Failed" nothere0.bmp
exit $failed
