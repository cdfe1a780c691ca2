#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: lintian on the .deb that CPack builds reports
# no error and no warning (the package's overrides applied, each with its reason), and the AppStream
# metadata it installs passes appstreamcli validate without the network.
#   lintian.sh BUILD_DIR
# Exit code 0 when both pass, 77 when cpack, lintian or appstreamcli is missing, 1 otherwise.
set -u
build=${1:?usage: lintian.sh BUILD_DIR}
# shellcheck source=tests/package/deb.sh
. "$(dirname "${BASH_SOURCE[0]}")/deb.sh"
deb_require cpack lintian appstreamcli dpkg-deb
deb_build "$build" "$PWD/lintian-test"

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
