#!/usr/bin/env bash
# The S key end to end, and the ? and H keys: under a private Xvfb with openbox, ? and H show the list
# of keys and take it away again, and the viewer saves the view it shows (turned,
# zoomed and rolled, with the information overlay on) as sample/pano0-view-K.png, nearest and smooth,
# and every file holds the pixels orvex-snap renders for the same view, window size and depth: its
# bytes on Linux, where both write through the same PNG writer, its decoded pixels under wine. The
# window meanwhile shows the overlay, which the files do not hold; standard output says where each
# went. X depths 24 and 16: the program at 32 and 16 bits.
#
#   save.sh ORVEX ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#   save.sh --wine WINEPREFIX ORVEX_EXE ORVEX_SNAP ORVEX_SAMPLE E2E_GRAB
#
# Exit code 0 when every check passed, 77 when a required program is missing, 1 otherwise.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

e2e_viewer_setup save "$@"
e2e_sample_faces

# Waits for the viewer to have written FILE whole (a picture that reads as W x H); 1 on timeout.
wait_saved() {
    local file=$1 i
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        [ "$(e2e_image_size "$file" 2>/dev/null)" = "$W $H" ] && return 0
        sleep 0.1
    done
    return 1
}

# saved LABEL FILE DEPTH SNAP-OPTIONS...: the viewer wrote FILE with orvex-snap's pixels of the view.
saved() {
    local label=$1 file=$2 depth=$3 want="$E2E_DIR/$1-want.png" ae
    shift 3
    if ! wait_saved "$file"; then
        e2e_fail "$label: no picture $file of $W x $H; the viewer said: $(cat "$E2E_DIR/viewer.out")"
        return 1
    fi
    e2e_snap "$want" "$W" "$H" "$depth" "$@" || { e2e_fail "$label: no expected picture"; return 1; }
    ae=$(e2e_ae "$file" "$want")
    if [ "$ae" != 0 ]; then
        e2e_fail "$label: $ae pixels differ from orvex-snap $*; see $file, $want"
        return 1
    fi
    if [ -z "$WINE_PREFIX" ] && ! cmp -s "$file" "$want"; then
        e2e_fail "$label: the same pixels, but not orvex-snap's bytes"
        return 1
    fi
    e2e_log "ok: $label ($file)"
}

# shows_overlay LABEL DEPTH SNAP-OPTIONS...: the window differs from orvex-snap's view without the
# overlay once the keys sent so far have been taken (compared at $mask bits a channel).
shows_overlay() {
    local label=$1 depth=$2 shot="$E2E_DIR/$1-shot.png" want="$E2E_DIR/$1-plain.png" a b ae i
    shift 2
    e2e_snap "$want" "$W" "$H" "$depth" "$@" || { e2e_fail "$label: no expected picture"; return 1; }
    a=$shot b=$want
    if [ "$mask" = 5 ]; then
        a="$E2E_DIR/$label-shot5.png" b="$E2E_DIR/$label-plain5.png"
        e2e_mask5 "$want" "$b"
    fi
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        if e2e_shot "$VIEWER" "$shot"; then
            [ "$mask" = 5 ] && e2e_mask5 "$shot" "$a"
            ae=$(e2e_ae "$a" "$b")
            if [[ "$ae" =~ ^[0-9]+$ ]] && [ "$ae" != 0 ]; then
                e2e_log "ok: $label shows the overlay ($ae pixels)"
                rm -f "$shot" "$want" "$E2E_DIR/$label"-*5.png
                return 0
            fi
        fi
        sleep 0.1
    done
    e2e_fail "$label: the window shows no overlay ($ae); see $shot"
}

# One viewer on an X screen of depth X_DEPTH, whose program runs at PROGRAM_DEPTH bits.
save_checks() {
    local x_depth=$1 depth=$2 tag=$1 mask=8
    e2e_start_x "$x_depth"
    # A 16-bit screen shows the 5-5-5 frame as 5-6-5: screenshots are compared at 5 bits a channel.
    if [ "$x_depth" = 16 ]; then
        mask=5
        e2e_check_mask5
    fi
    rm -f sample/pano0-view-*.png
    e2e_open viewer "${run[@]}" "$PROGRAM" -w 420x330 "$E2E_FACES" || return
    xdotool windowsize "$VIEWER" 400 300
    e2e_wait_size "$VIEWER" 400 300 || e2e_fail "resize to 400 x 300: the window is $(e2e_window_size "$VIEWER")"
    read -r W H <<<"$(e2e_window_size "$VIEWER")"

    # ? (Shift and the / key) and H show the list of keys, and take it away again.
    local key
    for key in question h; do
        e2e_expect_view "$VIEWER" "$tag-before-$key" "$depth" "$mask"
        e2e_key "$key"
        shows_overlay "$tag-$key" "$depth"
        e2e_key "$key"
        e2e_expect_view "$VIEWER" "$tag-after-$key" "$depth" "$mask"
    done

    # Right, Page Up and Home: yaw 10, view_scale 1 / 1.1, roll 10 x view_scale; then the overlay.
    local zoom roll
    zoom=$(e2e_dbl "1 / (1 / 1.1)") roll=$(e2e_dbl "10 * (1 / 1.1)")
    e2e_key Right Prior Home i s
    saved "$tag-nearest" sample/pano0-view-1.png "$depth" --yaw 10 --zoom "$zoom" --roll "$roll"
    # The window shows the information and the message, which the file has not.
    shows_overlay "$tag-info" "$depth" --yaw 10 --zoom "$zoom" --roll "$roll"
    # Smooth, a second file with the next number.
    e2e_key a s
    saved "$tag-smooth" sample/pano0-view-2.png "$depth" --yaw 10 --zoom "$zoom" --roll "$roll" --smooth
    tr -d '\r' <"$E2E_DIR/viewer.out" | grep -qx "saved the view to sample/pano0-view-2.png" ||
        e2e_fail "$tag: standard output does not say where: $(cat "$E2E_DIR/viewer.out")"
    e2e_close viewer
    [ "$E2E_KEEP" = 1 ] || rm -f "$E2E_DIR"/*-want.png
    # The next X server is a new one: wine starts afresh on it.
    if [ -n "$WINE_PREFIX" ]; then
        e2e_stop_wine
        WINEPREFIX="$WINE_PREFIX" timeout 60 wineserver -w
    fi
    e2e_cleanup
}

save_checks 24 32
save_checks 16 16
e2e_finish
