# Shared helpers of the end-to-end tests: a private X server with a window manager, finding windows,
# screenshots, image comparison against orvex-snap renders, and programs run in the background.
# Sourced by the scenario scripts; every helper is named e2e_*.

E2E_SKIP=77
# Set by the scenario script: E2E_SNAP (orvex-snap), E2E_GRAB (e2e-grab), E2E_FACES (the face file
# name that orvex-snap is given); E2E_DIR is set by e2e_workdir.
E2E_WAIT=${E2E_WAIT:-15}   # seconds to wait for a window, a picture or an exit
E2E_KEEP=${E2E_KEEP:-0}    # 1: keep the screenshots of passing checks too
e2e_failures=0
e2e_pids=()                # background processes started here, ended by e2e_cleanup

e2e_log() { printf '%s\n' "$*" >&2; }

e2e_fail() {
    e2e_log "FAIL: $*"
    e2e_failures=$((e2e_failures + 1))
}

# Ends the test with 77 when one of the named programs is missing.
e2e_require() {
    local p
    for p in "$@"; do
        if ! command -v "$p" >/dev/null 2>&1; then
            e2e_log "SKIP: $p is not installed"
            exit "$E2E_SKIP"
        fi
    done
}

e2e_cleanup() {
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_pids[i]}" 2>/dev/null
    done
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        wait "${e2e_pids[i]}" 2>/dev/null
    done
    e2e_pids=()
}

# Creates and enters the working directory of one test, under the current directory.
e2e_workdir() {
    [ -n "$1" ] || exit 2
    rm -rf "$1"
    mkdir -p "$1" && cd "$1" || exit 1
    E2E_DIR=$PWD
}

# The window manager's close command (openbox's Close: it asks the window to close, as a close box
# does). Alt+F4 is left to the programs, so that a Windows program sees it as Windows would send it;
# Ctrl+Alt+Fn never reaches a window manager (the X server takes it as a screen switch).
E2E_CLOSE_KEY=super+F4

# A small openbox configuration of our own, independent of the packaged and the user's one.
e2e_openbox_config() {
    cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><name>Clearlooks</name></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="W-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
XML
}

# Starts Xvfb on a free display with the given depth (24, 16 or 15) and openbox on it; sets DISPLAY.
e2e_start_x() {
    local depth=$1 size=${2:-1024x768} i
    rm -f "$E2E_DIR/display"
    Xvfb -displayfd 5 -screen 0 "${size}x$depth" -nolisten tcp -noreset 5>"$E2E_DIR/display" \
        2>"$E2E_DIR/xvfb.log" &
    e2e_pids+=("$!")
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        [ -s "$E2E_DIR/display" ] && break
        sleep 0.1
    done
    if ! [ -s "$E2E_DIR/display" ]; then
        e2e_log "Xvfb did not start:"; cat "$E2E_DIR/xvfb.log" >&2
        exit 1
    fi
    DISPLAY=:$(head -n 1 "$E2E_DIR/display")
    export DISPLAY
    unset WAYLAND_DISPLAY
    export SDL_VIDEODRIVER=x11
    e2e_openbox_config >"$E2E_DIR/openbox-rc.xml"
    # On a fresh machine whose font cache has not been built yet, openbox's first start leaves new
    # windows unmapped (seen in a clean Debian install): build the cache first (quick when current).
    if command -v fc-cache >/dev/null 2>&1; then
        timeout 120 fc-cache >/dev/null 2>&1
    fi
    openbox --sm-disable --config-file "$E2E_DIR/openbox-rc.xml" >"$E2E_DIR/openbox.log" 2>&1 &
    e2e_pids+=("$!")
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    e2e_log "openbox did not start:"; cat "$E2E_DIR/openbox.log" >&2
    exit 1
}

# Prints the ids of the viewable windows whose name is exactly $1. (xdotool search does not see
# every client window's name, and its --sync waits without a bound, so the tree is read instead.)
e2e_windows_named() {
    local name=$1 id
    xwininfo -root -tree 2>/dev/null | awk -v name="$name" 'index($0, " \"" name "\": (") { print $1 }' |
        while read -r id; do
            xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
        done
}

# Waits up to E2E_WAIT seconds for a viewable window named $1 and prints its id; 1 on timeout. The
# id must stay the same for half a second: SDL may replace a new window by another one at once.
e2e_wait_window() {
    local name=$1 limit=${2:-$E2E_WAIT} i id last='' same=0
    for ((i = 0; i < limit * 10; i++)); do
        id=$(e2e_windows_named "$name" | head -n 1)
        if [ -n "$id" ] && [ "$id" = "$last" ]; then
            same=$((same + 1))
            if [ $same -ge 5 ]; then
                echo "$id"
                return 0
            fi
        else
            same=0
        fi
        last=$id
        sleep 0.1
    done
    return 1
}

# Prints "W H" of a window's own area (for the viewer: its client area, the frame is the WM's).
e2e_window_size() {
    xwininfo -id "$1" 2>/dev/null | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }'
}

# Waits until the window's size is W H; 1 on timeout.
e2e_wait_size() {
    local id=$1 want="$2 $3" i
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        [ "$(e2e_window_size "$id")" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

# Gives the window the input focus, so that XTEST keys reach it.
e2e_activate() {
    timeout "$E2E_WAIT" xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
        timeout "$E2E_WAIT" xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

# Keys through XTEST (SDL ignores synthetic events sent to a window).
e2e_key() {
    xdotool key --delay 30 "$@"
}

# Screenshot of a window's own area: e2e_shot ID OUT.png. Through e2e-grab ($E2E_GRAB), which keeps
# the exact levels of 16-bit screens; e2e_import_shot is ImageMagick's way, exact at depth 24 only.
e2e_shot() {
    rm -f "$2" "$2.ppm"
    timeout 10 "$E2E_GRAB" "$1" "$2.ppm" 2>/dev/null && convert "$2.ppm" "png:$2" && rm -f "$2.ppm" && [ -s "$2" ]
}

e2e_import_shot() {
    rm -f "$2"
    timeout 10 import -silent -window "$1" "png:$2" 2>/dev/null && [ -s "$2" ]
}

# Number of differing pixels of two images of one size; a size mismatch is reported as such (compare
# would search for the smaller image inside the larger one instead).
e2e_ae() {
    local a=$1 b=$2 diff=${3:-null:} out sa sb
    sa=$(e2e_image_size "$a") sb=$(e2e_image_size "$b")
    if [ -z "$sa" ] || [ "$sa" != "$sb" ]; then
        echo "error: sizes '$sa' and '$sb'"
        return
    fi
    out=$(compare -metric AE "$a" "$b" "$diff" 2>&1)
    case $out in
        *[!0-9.e+]*|'') echo "error: $out" ;;
        *) printf '%.0f\n' "$out" ;;
    esac
}

# Sizes of one image as "W H".
e2e_image_size() {
    identify -format '%w %h' "$1" 2>/dev/null
}

# Keeps only the top 5 bits of each 8-bit channel. ImageMagick applies -evaluate to its internal
# quantum, where an 8-bit v is held as v times 257 (Q16): v repeated in every byte, so clearing the low
# 3 bits of every byte leaves exactly (v & 0xF8) repeated.
e2e_mask5() {
    local q mask=0 i
    q=$(convert xc: -format '%q' info: 2>/dev/null)
    for ((i = 0; i < q; i += 8)); do
        mask=$(((mask << 8) | 0xF8))
    done
    convert "$1" -evaluate And "$mask" -depth 8 "png:$2"
}

# Checks that e2e_mask5 really clears the low 3 bits of every channel and keeps the top 5.
e2e_check_mask5() {
    local got
    convert xc:'rgb(255,7,131)' xc:'rgb(8,250,64)' +append -depth 8 "png:$E2E_DIR/mask-in.png" &&
        e2e_mask5 "$E2E_DIR/mask-in.png" "$E2E_DIR/mask-out.png" &&
        got=$(convert "$E2E_DIR/mask-out.png" -depth 8 -format '%[pixel:p{0,0}] %[pixel:p{1,0}]' info:)
    got=$(echo "$got" | tr -d ' ')
    case $got in
        'srgb(248,0,128)srgb(8,248,64)'|'rgb(248,0,128)rgb(8,248,64)') rm -f "$E2E_DIR"/mask-*.png ;;
        *) e2e_log "the 5-bit mask does not work here: got '$got'"; exit 1 ;;
    esac
}

# Writes orvex-sample's panorama of 256-texel faces as sample/pano0.bmp ... in the working directory
# ($SAMPLE_TOOL) and names its first face as E2E_FACES; exits 1 when it cannot.
e2e_sample_faces() {
    mkdir -p sample
    "$SAMPLE_TOOL" -o sample/pano --size 256 >sample.log 2>&1 || { e2e_log "orvex-sample failed"; exit 1; }
    E2E_FACES=sample/pano0.bmp
}

# Double arithmetic as the viewer does it: e2e_dbl EXPRESSION (awk computes in C doubles; 17 digits
# read back exactly).
e2e_dbl() {
    awk "BEGIN { printf \"%.17g\", $1 }"
}

# Renders the expected picture with orvex-snap: e2e_snap OUT W H DEPTH SNAP-OPTIONS...
e2e_snap() {
    local out=$1 w=$2 h=$3 depth=$4
    shift 4
    "$E2E_SNAP" --size "${w}x$h" --depth "$depth" "$@" -o "$out" "$E2E_FACES" 2>"$out.log" || {
        e2e_log "orvex-snap failed: $(cat "$out.log")"
        return 1
    }
    rm -f "$out.log"
}

# Compares the window with orvex-snap of the same view and client size, polling while the viewer
# renders: e2e_expect_view ID LABEL DEPTH MASK SNAP-OPTIONS... (MASK 5 compares at 5 bits a channel).
# The images of a failing check stay in the working directory.
e2e_expect_view() {
    local id=$1 label=$2 depth=$3 bits=$4 size w h i ae="no screenshot:" limit=$E2E_WAIT
    shift 4
    local shot="$E2E_DIR/$label-shot.png" want="$E2E_DIR/$label-want.png" diff="$E2E_DIR/$label-diff.png"
    local a=$shot b=$want
    rm -f "$want"
    # Once a picture has been wrong, the later ones get less time: the test still ends in time.
    [ "$e2e_failures" -eq 0 ] || limit=3
    for ((i = 0; i < limit * 10; i++)); do
        size=$(e2e_window_size "$id")
        read -r w h <<<"$size"
        if [ -z "$w" ]; then
            e2e_fail "$label: the window is gone"
            return 1
        fi
        if [ "$size" != "$(e2e_image_size "$want" 2>/dev/null)" ]; then
            e2e_snap "$want" "$w" "$h" "$depth" "$@" || { e2e_fail "$label: no expected picture"; return 1; }
        fi
        if e2e_shot "$id" "$shot"; then
            if [ "$bits" = 5 ]; then
                a="$E2E_DIR/$label-shot5.png" b="$E2E_DIR/$label-want5.png"
                e2e_mask5 "$shot" "$a" && e2e_mask5 "$want" "$b"
            fi
            ae=$(e2e_ae "$a" "$b")
            if [ "$ae" = 0 ]; then
                e2e_log "ok: $label (${w}x$h)"
                [ "$E2E_KEEP" = 1 ] || rm -f "$shot" "$want" "$E2E_DIR/$label"-*5.png
                return 0
            fi
        fi
        sleep 0.1
    done
    e2e_ae "$a" "$b" "$diff" >/dev/null
    e2e_fail "$label (${w}x$h, snap $*): $ae pixels differ; see $shot, $want, $diff"
    return 1
}

# Starts a program in the background, output to $E2E_DIR/LABEL.out; sets e2e_pid.
e2e_spawn() {
    local label=$1
    shift
    "$@" >"$E2E_DIR/$label.out" 2>&1 &
    e2e_pid=$!
    e2e_pids+=("$e2e_pid")
}

# The window "Orvex" of the program just started as LABEL: waits for it and activates it; sets VIEWER.
# On none, a failure with the program's output, and 1.
e2e_await_viewer() {
    local label=$1
    if ! VIEWER=$(e2e_wait_window Orvex); then
        e2e_fail "$label: no window \"Orvex\" appeared"
        cat "$E2E_DIR/$label.out" >&2
        return 1
    fi
    e2e_activate "$VIEWER"
}

# e2e_open LABEL COMMAND...: starts the viewer in the background and waits for its window; sets PID
# and VIEWER, or fails and returns 1.
e2e_open() {
    local label=$1
    shift
    e2e_spawn "$label" "$@"
    PID=$e2e_pid
    e2e_await_viewer "$label"
}

# e2e_close LABEL [KEY]: closes VIEWER with KEY (the window manager's close by default) and checks that
# PID ends with exit code 0.
e2e_close() {
    e2e_activate "$VIEWER"
    e2e_key "${2:-$E2E_CLOSE_KEY}"
    e2e_expect_exit "$PID" 0 "$1: closing the window"
}

# e2e_busy_reading LABEL PID: turns and zooms the viewer (VIEWER) until process PID is seen reading
# (its loader fetching tiles); a failure and 1 when it never is.
e2e_busy_reading() {
    local label=$1 pid=$2 before after i
    for ((i = 0; i < 20; i++)); do
        before=$(awk '/^rchar:/ { print $2 }' "/proc/$pid/io" 2>/dev/null)
        e2e_key Prior Prior Prior Right Right Right
        sleep 0.05
        after=$(awk '/^rchar:/ { print $2 }' "/proc/$pid/io" 2>/dev/null)
        if [ -n "$before" ] && [ -n "$after" ] && [ "$after" -gt "$before" ]; then return 0; fi
    done
    e2e_fail "$label: the viewer was never seen reading tiles"
    return 1
}

# An absolute form of a path given on the command line (the tests work in a directory of their own).
e2e_abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }

# Waits for the background process $1 to end; sets e2e_rc to its exit code, or to "timeout" after
# ending it. (Not through $(...): only this shell can wait for its children.)
e2e_wait_exit() {
    local pid=$1 limit=${2:-$E2E_WAIT} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            e2e_rc=$?
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    e2e_rc=timeout
}

# Checks that the background process $1 ends with exit code $2 (label $3).
e2e_expect_exit() {
    local pid=$1 want=$2 label=$3
    e2e_wait_exit "$pid"
    if [ "$e2e_rc" = "$want" ]; then
        e2e_log "ok: $label exits with $e2e_rc"
    else
        e2e_fail "$label: exit code $e2e_rc, expected $want"
    fi
}

# Ends a scenario script: 0 when every check passed.
e2e_finish() {
    e2e_cleanup
    if [ "$e2e_failures" -gt 0 ]; then
        e2e_log "$e2e_failures check(s) failed; images kept in $E2E_DIR"
        exit 1
    fi
    exit 0
}

# The set-up of a script that runs the viewer of either build, with the arguments
#   [--wine WINEPREFIX] PROGRAM ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
# after the script's NAME: sets PROGRAM, E2E_SNAP, SAMPLE_TOOL, E2E_GRAB, WINE_PREFIX, run (what starts
# the program: env, or wine in its prefix) and label (NAME, or NAME-wine), ends the test's wine server
# with it, and enters its work folder. Exits 2 on a wrong call, E2E_SKIP without the Windows program.
e2e_viewer_setup() {
    local name=$1
    shift
    WINE_PREFIX=
    if [ "${1:-}" = --wine ]; then
        WINE_PREFIX=$2
        shift 2
    fi
    if [ $# -ne 4 ]; then
        e2e_log "usage: $name.sh [--wine WINEPREFIX] PROGRAM ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
        exit 2
    fi
    PROGRAM=$(e2e_abs "$1") E2E_SNAP=$(e2e_abs "$2") SAMPLE_TOOL=$(e2e_abs "$3") E2E_GRAB=$(e2e_abs "$4")
    e2e_require Xvfb openbox xdotool xwininfo xprop compare convert identify
    run=(env)
    label=$name
    if [ -n "$WINE_PREFIX" ]; then
        [ -f "$PROGRAM" ] || { e2e_log "SKIP: $PROGRAM has not been built (make windows)"; exit "$E2E_SKIP"; }
        e2e_require wine wineserver
        WINE_PREFIX=$(e2e_abs "$WINE_PREFIX")
        run=(env WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine)
        label=$name-wine
        E2E_WAIT=30
    fi
    trap 'e2e_cleanup; e2e_stop_wine' EXIT
    e2e_workdir "$label"
}

# Wine's server outlives the programs for a while; ended with the test (it serves this prefix only).
e2e_stop_wine() {
    [ -n "$WINE_PREFIX" ] && WINEPREFIX="$WINE_PREFIX" wineserver -k 2>/dev/null
}
