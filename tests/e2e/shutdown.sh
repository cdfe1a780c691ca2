#!/usr/bin/env bash
# Ending the viewer while its loader thread reads tiles: closing the window (exit code 0), SIGTERM and
# SIGINT (the process ends by the signal: 128 + its number), each within a few seconds. The signals
# end the message loop in order, as closing does, so that the loader is joined and every tile freed
# first. In the sanitizer build (SANITIZED=1) each end must also pass the leak check (the system
# libraries' own leaks are in lsan.supp): its log of the threads it scans shows that it ran, and no
# sanitizer error may appear.
#
#   shutdown.sh SANITIZED ORVEX ORVEX_TILES
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 3 ]; then
    e2e_log "usage: shutdown.sh SANITIZED ORVEX ORVEX_TILES"
    exit 2
fi
SANITIZED=$1 PROGRAM=$(e2e_abs "$2") TILES_TOOL=$(e2e_abs "$3")
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0:log_threads=1"
limit=2
[ "$SANITIZED" = 1 ] && limit=10

e2e_require Xvfb openbox xdotool xwininfo xprop convert
trap 'e2e_cleanup' EXIT
e2e_workdir shutdown
e2e_start_x 24

# Small tiles (cube 1296, tiles of 32: over 13000 tiles), so that turning and zooming keep the loader
# reading for a while.
convert -size 4096x2048 gradient:red-blue -quality 90 pano.jpg 2>convert.log || {
    e2e_log "convert failed:"; cat convert.log >&2
    exit 1
}
"$TILES_TOOL" --tile 32 -o pyramid pano.jpg >tiles.log 2>&1 || {
    e2e_log "orvex-tiles failed:"; cat tiles.log >&2
    exit 1
}

# ends NAME LABEL WANT: the viewer PID, started as NAME, ends within the limit with exit code WANT,
# with a clean report.
ends() {
    local label=$2 want=$3 out="$E2E_DIR/$1.out"
    e2e_wait_exit "$PID" "$limit"
    if [ "$e2e_rc" != "$want" ]; then
        e2e_fail "$label: exit $e2e_rc, expected $want within $limit seconds"
        cat "$out" >&2
    elif grep -qE 'ERROR: (Leak|Address|Thread)Sanitizer|runtime error' "$out"; then
        e2e_fail "$label: the sanitizers reported:"
        cat "$out" >&2
    elif [ "$SANITIZED" = 1 ] && ! grep -q 'Processing thread' "$out"; then
        e2e_fail "$label: the leak check did not run before the end"
        cat "$out" >&2
    else
        e2e_log "ok: $label ends with $e2e_rc"
    fi
}

# loader_runs LABEL: waits until the viewer PID has started its loader thread (named orvex-worker),
# which it does right before it reads its message queue; a failure and 1 when it never does.
loader_runs() {
    local i
    for ((i = 0; i < limit * 10; i++)); do
        grep -qx orvex-worker /proc/"$PID"/task/*/comm 2>/dev/null && return 0
        sleep 0.1
    done
    e2e_fail "$1: the loader thread never started"
    return 1
}

for how in close TERM INT; do
    e2e_spawn "$how" env --default-signal=INT,TERM "$PROGRAM" -w 800x600 pyramid
    PID=$e2e_pid
    e2e_await_viewer "$how" && loader_runs "$how" && e2e_busy_reading "$how" "$PID" || continue
    case $how in
    close)
        e2e_key "$E2E_CLOSE_KEY"
        ends "$how" "closing the window while tiles load" 0
        ;;
    *)
        kill -s "$how" "$PID"
        ends "$how" "SIG$how while tiles load" $((128 + $(kill -l "$how")))
        ;;
    esac
done
e2e_finish
