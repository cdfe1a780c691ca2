#!/usr/bin/env bash
# The Debian package: built by CPack from the build tree, its metadata and contents read with
# dpkg-deb, then unpacked into a scratch root where the installed orvex-sample writes a panorama
# and the installed orvex-snap renders it, byte for byte as the build tree's orvex-snap does; every
# installed program answers --version with the build's version. Its dependencies are met by this
# system's packages, and dpkg installs and removes it cleanly in a root of its own.
#   package.sh BUILD_DIR VERSION PACKAGE_VERSION ORVEX_SNAP   (PACKAGE_VERSION: VERSION-REVISION)
# Exit code 0 when every check passed, 77 when cpack or dpkg-deb is missing, 1 otherwise.
set -u
build=${1:?usage: package.sh BUILD_DIR VERSION PACKAGE_VERSION ORVEX_SNAP} version=${2:?} package_version=${3:?}
snap=${4:?}
# shellcheck source=tests/package/deb.sh
. "$(dirname "${BASH_SOURCE[0]}")/deb.sh"
deb_require cpack dpkg-deb dpkg-shlibdeps
deb_build "$build" "$PWD/package-test"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvex ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$package_version" ] || fail "Version is '$(field Version)', not $package_version"
[ "${package_version%-*}" = "$version" ] || fail "the package version $package_version is not $version with a revision"
[ -n "$(field Description)" ] || fail "no Description"
# Dependencies come from the programs' libraries, through dpkg-shlibdeps.
for library in libsdl2-2.0-0 libpng16-16 libc6; do
    field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/contents"
for path in usr/bin/orvex usr/bin/orvex-snap usr/bin/orvex-sample \
    usr/share/man/man1/orvex.1.gz usr/share/man/man1/orvex-snap.1.gz usr/share/man/man1/orvex-sample.1.gz \
    usr/share/applications/org.orvex.Orvex.desktop usr/share/metainfo/org.orvex.Orvex.metainfo.xml \
    usr/share/doc/orvex/README.md usr/share/doc/orvex/copyright usr/share/doc/orvex/changelog.Debian.gz \
    usr/share/icons/hicolor/16x16/apps/orvex.png usr/share/icons/hicolor/32x32/apps/orvex.png \
    usr/share/icons/hicolor/48x48/apps/orvex.png; do
    grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
# The pages the README links to, beside it as in the tree.
for page in "$(dirname "${BASH_SOURCE[0]}")"/../../doc/*.md; do
    path=usr/share/doc/orvex/doc/$(basename "$page")
    grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
for tool in orvex-cube orvex-tiles; do
    [ -x "$build/tools/$tool" ] || continue
    for path in usr/bin/$tool usr/share/man/man1/$tool.1.gz; do
        grep -qx "$path" "$work/contents" || fail "the package lacks $path"
    done
done
# Nothing but /usr, and nothing of the build or the tests.
grep -v '^usr/' "$work/contents" | grep -v '^$' | grep -q . && fail "files outside usr/: $(grep -v '^usr/' "$work/contents")"
grep -Eq 'e2e-grab|orvex-rc|orvex-icon|test_' "$work/contents" && fail "build or test programs in the package"

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
# The licence in Debian's machine-readable copyright format; the changelog names the package version.
head -n 1 "$root/usr/share/doc/orvex/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
zcat "$root/usr/share/doc/orvex/changelog.Debian.gz" | head -n 1 | grep -qF "orvex ($package_version)" ||
    fail "changelog.Debian.gz does not begin with version $package_version"
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    got=$("$program" --version 2>&1)
    [ "$got" = "$name $version" ] || fail "$name --version says '$got'"
done

mkdir -p "$work/run"
"$root/usr/bin/orvex-sample" -o "$work/run/pano" --size 64 || fail "installed orvex-sample"
"$root/usr/bin/orvex-snap" --size 160x120 --yaw 30 --pitch 10 -o "$work/run/installed.png" "$work/run/pano0.bmp" ||
    fail "installed orvex-snap"
"$snap" --size 160x120 --yaw 30 --pitch 10 -o "$work/run/built.png" "$work/run/pano0.bmp" || fail "built orvex-snap"
cmp -s "$work/run/installed.png" "$work/run/built.png" || fail "the installed orvex-snap renders another picture"
[ -s "$work/run/installed.png" ] && echo "installed orvex-snap rendered $(stat -c %s "$work/run/installed.png") bytes"

# Every dependency names a package of this system's release, in a version that is installed here.
IFS=',' read -ra depends <<<"$(field Depends)"
for dependency in "${depends[@]}"; do
    read -r name op wanted <<<"$(echo "$dependency" | tr -d '()')"
    # The package's own architecture first (this system may hold several).
    have=$(dpkg-query -W -f '${Version}\n' "$name:$(field Architecture)" 2>/dev/null | head -n 1)
    [ -n "$have" ] || have=$(dpkg-query -W -f '${Version}\n' "$name" 2>/dev/null | head -n 1)
    if [ -z "$have" ]; then
        fail "dependency $name is not installed here"
    elif [ -n "$op" ] && ! dpkg --compare-versions "$have" "$op" "$wanted"; then
        fail "dependency $name $op $wanted: $have is installed"
    fi
done

# dpkg installs it into a root of its own (the dependencies are this system's, hence forced) and
# removes it again without leaving a file behind.
admin=$work/dpkg-root
mkdir -p "$admin/var/lib/dpkg/updates" "$admin/var/lib/dpkg/info" &&
    touch "$admin/var/lib/dpkg/status" "$admin/var/lib/dpkg/available"
dpkg_here() {
    dpkg --root="$admin" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@" \
        >>"$work/dpkg.log" 2>&1
}
if dpkg_here -i "$deb"; then
    [ -x "$admin/usr/bin/orvex-snap" ] || fail "dpkg -i installed no orvex-snap"
    dpkg_here -r orvex || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
    left=$(cd "$admin" && find . \( -type f -o -type l \) ! -path './var/lib/dpkg/*')
    [ -z "$left" ] || fail "removing the package left: $left"
else
    fail "dpkg -i failed: $(cat "$work/dpkg.log")"
fi

if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
    echo "ok: package"
    exit 0
fi
exit 1
