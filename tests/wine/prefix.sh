# Shared by the wine console checks: sourced, it gives wine_require and wine_prefix_ready.

# wine_require EXE: ends the script with 77 (skipped) when wine or the Windows program EXE is missing.
wine_require() {
    local tool
    for tool in wine wineboot wineserver; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
    [ -f "$1" ] || { echo "skipped: $1 is not built (make windows)"; exit 77; }
}

# wine_prefix_ready PREFIX LOG: sets up the wine prefix PREFIX unless it is there already (a fresh one
# takes a while, so the build tree keeps it); 1, with wineboot's output on standard output, when that
# fails.
wine_prefix_ready() {
    local prefix=$1 log=$2
    [ -f "$prefix/system.reg" ] && return 0
    mkdir -p "$prefix"
    if ! WINEPREFIX=$prefix timeout 240 wineboot -i >"$log" 2>&1; then
        echo "FAIL: wineboot failed"
        cat "$log"
        return 1
    fi
    WINEPREFIX=$prefix timeout 60 wineserver -w
}
