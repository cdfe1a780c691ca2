# Shared by the package checks (sourced): the tools they need, a scratch folder, failures counted,
# and the .deb that CPack builds from the build tree.

# deb_require TOOL...: exit 77 (skipped) when one is missing.
deb_require() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# deb_build BUILD_DIR WORK: a fresh WORK with the package in WORK/out; sets work and deb, or exits 1.
deb_build() {
    work=$2
    rm -rf "$work" && mkdir -p "$work" || exit 1
    cpack --config "$1/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
    deb=$(ls "$work"/out/orvex_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no .deb written"; exit 1; }
}
