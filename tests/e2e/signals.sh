#!/usr/bin/env bash
# SIGTERM and SIGINT end the viewer at once in every state: its window up, a Load Error box up, the
# help box up. The signals keep their default action, so the process ends by the signal (the shell
# sees 128 + its number) within a second or two.
#
#   signals.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 4 ]; then
    e2e_log "usage: signals.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
    exit 2
fi
PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") SAMPLE_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")
e2e_require Xvfb openbox xdotool xwininfo xprop import compare convert identify
trap e2e_cleanup EXIT
e2e_workdir signals
e2e_start_x 24

"$SAMPLE_TOOL" -o pano --size 64 >sample.log 2>&1 || { cat sample.log >&2; exit 1; }
mkdir -p missing && cp pano[0-4].bmp missing/

# A background job of a script starts with SIGINT ignored; the viewer is given both signals with
# their default action, as from a terminal.
start() {
    local label=$1
    shift
    e2e_spawn "$label" env --default-signal=INT,TERM "$PROGRAM" "$@"
}

# signal_ends LABEL SIGNAL: the last started viewer ends within 2 seconds, by that signal.
signal_ends() {
    local label=$1 signal=$2 want
    want=$((128 + $(kill -l "$signal")))
    kill -s "$signal" "$e2e_pid"
    e2e_wait_exit "$e2e_pid" 2
    if [ "$e2e_rc" = "$want" ]; then
        e2e_log "ok: $label: SIG$signal ends it ($e2e_rc)"
    else
        e2e_fail "$label: SIG$signal: exit $e2e_rc, expected $want within 2 seconds"
    fi
}

# in_state LABEL SIGNAL WINDOW-NAME ARGS...: starts the viewer, waits for the named window, signals.
in_state() {
    local label=$1 signal=$2 name=$3 id
    shift 3
    start "$label" "$@"
    if ! id=$(e2e_wait_window "$name"); then
        e2e_fail "$label: no window \"$name\" appeared"
        cat "$E2E_DIR/$label.out" >&2
        return
    fi
    signal_ends "$label" "$signal"
    # The X server takes the window away once it sees the connection closed.
    local i
    for ((i = 0; i < 20; i++)); do
        [ -z "$(e2e_windows_named "$name")" ] && return
        sleep 0.1
    done
    e2e_fail "$label: the window \"$name\" is still there"
}

for signal in TERM INT; do
    in_state "window-$signal" "$signal" Orvex -w 300x200 pano0.bmp
    in_state "load-error-$signal" "$signal" "Load Error" missing/pano0.bmp
    in_state "help-$signal" "$signal" Parametrs
done
e2e_finish
