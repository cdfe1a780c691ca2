#!/usr/bin/env bash
# The Windows program's start-up under wine, on a throwaway X server and wine prefix: with no file
# names it shows the help box "Parametrs" and ends with 0 once Return dismisses it; with a face file
# that does not exist it shows the "Load Error" box and ends with 1; on a sample panorama it opens the
# window "Orvex" (which needs the key table and the icon from its resources) and ends with 0 when
# Alt+F4 closes it.
# Usage: startup.sh ORVEX_EXE ORVEX_SAMPLE. Exits 77 (skipped) when wine, Xvfb, xdotool or the
# program is missing.
set -u

SKIP=77
exe=${1:?usage: startup.sh ORVEX_EXE ORVEX_SAMPLE}
sample=${2:?usage: startup.sh ORVEX_EXE ORVEX_SAMPLE}

for tool in wine wineboot wineserver Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit $SKIP; }
done
[ -f "$exe" ] || { echo "skipped: $exe is not built (make windows)"; exit $SKIP; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

work=$(mktemp -d)
xvfb_pid=""
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# A fresh prefix takes a while to set up; a wine that cannot start 32-bit programs fails here.
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "skipped: wine cannot set up a prefix"
    cat "$work/wineboot.log"
    exit $SKIP
fi
mkdir -p "$work/run"
"$sample" --size 64 -o "$work/run/pano" >/dev/null || { echo "FAIL: no sample panorama"; exit 1; }

failures=0

# run_case NAME TITLE KEY CODE ARGS...: runs the program in the folder of the sample, waits for a
# window titled TITLE, presses KEY in it and expects the program to end with CODE.
run_case() {
    local name=$1 title=$2 key=$3 want=$4
    shift 4
    rm -f "$work/code"
    (cd "$work/run" && wine "$exe" "$@" >"$work/out" 2>&1; echo $? >"$work/code") &
    local runner=$! window=""
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        [ -s "$work/code" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        local shown="" w
        for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
            shown="$shown \"$(xdotool getwindowname "$w" 2>/dev/null)\""
        done
        echo "FAIL $name: no window titled \"$title\" (shown:${shown:- none})"
        cat "$work/out"
        failures=$((failures + 1))
        kill "$runner" 2>/dev/null
        wineserver -k >/dev/null 2>&1
        wait "$runner" 2>/dev/null
        return
    fi
    xdotool windowfocus --sync "$window" key "$key"
    for _ in $(seq 1 150); do [ -s "$work/code" ] && break; sleep 0.2; done
    if [ ! -s "$work/code" ]; then
        echo "FAIL $name: still running after $key"
        failures=$((failures + 1))
        wineserver -k >/dev/null 2>&1
        wait "$runner" 2>/dev/null
        return
    fi
    wait "$runner" 2>/dev/null
    local got
    got=$(cat "$work/code")
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: exit code $got, expected $want"
        failures=$((failures + 1))
        return
    fi
    echo "ok $name: \"$title\" closed by $key, exit code $got"
}

run_case "no arguments" "Parametrs" Return 0
run_case "missing face file" "Load Error" Return 1 missing0.bmp
run_case "sample panorama" "Orvex" alt+F4 0 pano0.bmp

[ "$failures" -eq 0 ]
