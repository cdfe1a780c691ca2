#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: lintian on the .deb that CPack builds reports
# no error and no warning (the package's overrides applied, each with its reason), and the AppStream
# metadata it installs passes appstreamcli validate without the network.
#   lintian.sh BUILD_DIR
# Exit code 0 when both pass, 77 when cpack, lintian or appstreamcli is missing, 1 otherwise.
set -u
build=${1:?usage: lintian.sh BUILD_DIR}
for tool in cpack lintian appstreamcli dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$PWD/lintian-test
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/orvex_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no .deb written"; exit 1; }

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
grep -E '^(E|W): ' "$work/lintian.log" && fail "lintian reports errors or warnings on $(basename "$deb")"
# lintian ran at all: it names what it overrode.
lintian --show-overrides "$deb" 2>/dev/null | grep -q '^O: orvex: initial-upload-closes-no-bugs' ||
    fail "lintian did not read the package's overrides: $(cat "$work/lintian.log")"

dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
metainfo=$work/root/usr/share/metainfo/org.orvex.Orvex.metainfo.xml
if [ -f "$metainfo" ]; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    grep -q '<launchable type="desktop-id">org.orvex.Orvex.desktop</launchable>' "$metainfo" &&
        [ -f "$work/root/usr/share/applications/org.orvex.Orvex.desktop" ] ||
        fail "the metadata does not launch the installed desktop entry"
else
    fail "the package lacks usr/share/metainfo/org.orvex.Orvex.metainfo.xml"
fi

if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
    echo "ok: lintian and appstreamcli"
    exit 0
fi
exit 1
