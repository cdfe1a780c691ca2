#!/usr/bin/env bash
# A storm of random input into the real viewer: a few thousand XTEST key presses (every Ctrl, Shift
# and Alt combination), drags, pointer moves and window resizes, generated from a fixed seed. The same
# generator follows the view as the program computes it (the key table and the drag rule, in the
# same double arithmetic), so that afterwards the window must show exactly orvex-snap of that view:
# it has taken every event, in order, and still answers. Then it must close with exit code 0.
#
#   storm.sh DEPTH ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB    (DEPTH: 24 or 16, of the X screen)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

if [ $# -ne 5 ]; then
    e2e_log "usage: storm.sh DEPTH ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB"
    exit 2
fi
X_DEPTH=$1 PROGRAM=$(e2e_abs "$2") E2E_SNAP=$(e2e_abs "$3") SAMPLE_TOOL=$(e2e_abs "$4") E2E_GRAB=$(e2e_abs "$5")
SEED=${STORM_SEED:-12}
EVENTS=${STORM_EVENTS:-3000}
e2e_require Xvfb openbox xdotool xwininfo xprop import compare convert identify
trap e2e_cleanup EXIT
e2e_workdir "storm$X_DEPTH"
e2e_start_x "$X_DEPTH"
# The program's depth, and the bits a channel is compared at (a 16-bit screen shows 5-5-5 as 5-6-5).
DEPTH=32 BITS=8
if [ "$X_DEPTH" = 16 ]; then
    DEPTH=16 BITS=5
    e2e_check_mask5
fi

"$SAMPLE_TOOL" -o pano --size 128 >sample.log 2>&1 || { cat sample.log >&2; exit 1; }
E2E_FACES=pano0.bmp

# The storm as xdotool command chains, one chain a line, with the final view as the last line:
# "view YAW PITCH ROLL ZOOM". Drags stay inside the smallest client area the resizes give, so that
# every move reaches the program. Zoom steps keep the scale between 0.05 and 20, where orvex-snap's
# --zoom can name it; Alt+F4 and F11 (which would close the window or change its size) are left out.
make_storm() {
    awk -v seed="$SEED" -v events="$EVENTS" -v W="$1" '
    function pick(n) { return int(rand() * n) }
    function emit(text) { chain = chain " " text; if (++in_chain >= 40) flush() }
    function flush() { if (chain != "") print substr(chain, 2); chain = ""; in_chain = 0 }
    function key(name, mods,   combo) {
        combo = (mods % 2 ? "ctrl+" : "") (int(mods / 2) % 2 ? "shift+" : "") (int(mods / 4) ? "alt+" : "")
        emit("key --delay 3 " combo name)
        if (mods == 0) {
            if (name == "Left") yaw = yaw - 10 * scale
            else if (name == "Right") yaw = yaw + 10 * scale
            else if (name == "Up") pitch = pitch - 10 * scale
            else if (name == "Down") pitch = pitch + 10 * scale
            else if (name == "Home") roll = roll + 10 * scale
            else if (name == "End") roll = roll - 10 * scale
            else if (name == "space") yaw = yaw + 180
            else if (name == "Prior") scale = scale / 1.1
            else if (name == "Next") scale = scale * 1.1
            else if (name ~ /^F[1-6]$/) {
                scale = 1; roll = 0; pitch = 0
                yaw = name == "F2" ? 90 : name == "F3" ? 180 : name == "F4" ? -90 : 0
                if (name == "F5") pitch = -90
                if (name == "F6") pitch = 90
            }
        } else if (mods == 1) {
            if (name == "Left") yaw = yaw - 90
            else if (name == "Right") yaw = yaw + 90
            else if (name == "Up") pitch = pitch - 90
            else if (name == "Down") pitch = pitch + 90
        }
    }
    BEGIN {
        srand(seed)
        split("Left Right Up Down Home End space F1 F2 F3 F4 F5 F6 Escape a Return", names, " ")
        yaw = 0; pitch = 0; roll = 0; scale = 1
        for (n = 0; n < events; n++) {
            kind = pick(100)
            if (kind < 60) {
                name = names[1 + pick(16)]
                mods = pick(8)
                if (mods >= 4 && name == "F4") mods -= 4
                # In the last fifth no look key resets the view: what the check sees is made of
                # the turns, quarter turns, zoom steps and drags of those last events.
                if (n > events * 4 / 5 && mods == 0 && name ~ /^F[1-6]$/) mods = 2
                key(name, mods)
            } else if (kind < 70) {
                # A run of zoom steps, within the range --zoom can name.
                zoom_in = pick(2)
                for (i = pick(12); i >= 0; i--) {
                    if (zoom_in && scale / 1.1 > 0.05) key("Prior", 0)
                    else if (!zoom_in && scale * 1.1 < 20) key("Next", 0)
                }
            } else if (kind < 88) {
                x = 5 + pick(190); y = 5 + pick(150)
                emit("mousemove --window " W " " x " " y " mousedown 1 sleep 0.02")
                for (i = 1 + pick(4); i > 0; i--) {
                    nx = 5 + pick(190); ny = 5 + pick(150)
                    emit("mousemove --window " W " " nx " " ny)
                    yaw = yaw + (nx - x) * scale; pitch = pitch + (ny - y) * scale
                    x = nx; y = ny
                }
                emit("mouseup 1")
            } else if (kind < 96) {
                emit("mousemove --window " W " " 5 + pick(190) " " 5 + pick(150))
            } else {
                emit("windowsize " W " " 220 + pick(420) " " 180 + pick(300) " sleep 0.05")
            }
        }
        # A zoom step more while the scale is one that no --zoom r gives (1 / r never equals it).
        for (step = 0; step < 40 && (zoom = zoom_name(scale)) == ""; step++) key(step % 2 ? "Prior" : "Next", 0)
        flush()
        printf "view %.17g %.17g %.17g %s\n", yaw, pitch, roll, zoom == "" ? "unnamed" : zoom
    }
    # The r near 1 / s, in steps of about one unit in the last place, for which 1 / r is s; "" if none.
    function zoom_name(s,   k, r) {
        for (k = 0; k <= 16; k++) {
            r = sprintf("%.17g", (1 / s) * (1 + (k % 2 ? 1 : -1) * int((k + 1) / 2) * 2 ^ -52))
            if (1 / (r + 0) == s) return r
        }
        return ""
    }'
}

e2e_open storm "$PROGRAM" -w 420x330 "$E2E_FACES" || e2e_finish
make_storm "$VIEWER" >storm.txt
read -r _ yaw pitch roll zoom < <(tail -n 1 storm.txt)
[ "$zoom" != unnamed ] || { e2e_log "seed $SEED: the final scale has no --zoom name; pick another seed"; exit 1; }
e2e_log "storm: $EVENTS events from seed $SEED ($(($(wc -l <storm.txt) - 1)) xdotool chains)"
start=$SECONDS
while read -r chain; do
    case $chain in view\ *) continue ;; esac
    # shellcheck disable=SC2086
    xdotool $chain || e2e_fail "xdotool failed: $chain"
done <storm.txt
e2e_log "storm sent in $((SECONDS - start)) s; expecting yaw $yaw pitch $pitch roll $roll zoom $zoom"

kill -0 "$PID" 2>/dev/null || e2e_fail "the viewer ended during the storm"
e2e_expect_view "$VIEWER" after-storm "$DEPTH" "$BITS" --yaw "$yaw" --pitch "$pitch" --roll "$roll" --zoom "$zoom"
# And it still answers: one more key, one more picture.
e2e_activate "$VIEWER"
e2e_key F3
e2e_expect_view "$VIEWER" after-storm-f3 "$DEPTH" "$BITS" --yaw 180
e2e_key "$E2E_CLOSE_KEY"
e2e_expect_exit "$PID" 0 "closing after the storm"
e2e_finish
