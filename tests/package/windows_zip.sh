#!/usr/bin/env bash
# The Windows zip that `make windows-zip` builds: one folder orvex-VERSION-win32/ holding exactly the
# viewer (a GUI program), the four tools (console programs, CUI), all 32-bit and importing only system
# DLLs, and README.txt, LICENSE.txt and doc/*.md, the tree's README.md, LICENSE and doc/*.md with CR LF
# line ends.
#   windows_zip.sh ZIP SOURCE_DIR
# Exit code 0 when every check passed, 77 when the zip has not been built, 1 otherwise.
set -u
zip=${1:?usage: windows_zip.sh ZIP SOURCE_DIR} source=${2:?}
[ -f "$zip" ] || { echo "SKIP: $zip has not been built (make windows-zip)"; exit 77; }
work=$PWD/windows-zip-test
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

folder=$(basename "$zip" .zip)
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }
pages=$(cd "$source" && printf '%s\n' doc/*.md)
want=$(printf '%s\n' "$folder" LICENSE.txt README.txt orvex-cube.exe orvex-sample.exe orvex-snap.exe orvex-tiles.exe orvex.exe \
       doc $pages)
got=$(cd "$work" && find . -mindepth 1 | sed 's|^\./||; s|^'"$folder"'/||' | sort)
[ "$got" = "$(sort <<<"$want")" ] || fail "the zip holds: $got"

for pair in README.txt:README.md LICENSE.txt:LICENSE $(for page in $pages; do echo "$page:$page"; done); do
    text=${pair%%:*} original=${pair#*:}
    file=$work/$folder/$text
    [ -f "$file" ] || continue
    grep -qv $'\r$' "$file" && fail "$text has a line without CR LF"
    tr -d '\r' <"$file" | cmp -s - "$source/$original" || fail "$text is not the tree's $original"
done

# System DLLs only: what every Windows has (the shell's drops and the common open dialog included;
# the linker writes some names' extension in capitals).
system_dlls='^(KERNEL32|USER32|GDI32|msvcrt|ole32|SHELL32|COMDLG32)\.(dll|DLL)$'
objdump=$(command -v i686-w64-mingw32-objdump)
for exe in orvex orvex-cube orvex-snap orvex-sample orvex-tiles; do
    file=$work/$folder/$exe.exe
    [ -f "$file" ] || continue
    kind=CUI
    [ "$exe" = orvex ] && kind=GUI
    head -c 2 "$file" | grep -q MZ || fail "$exe.exe is no Windows program"
    if [ -n "$objdump" ]; then
        "$objdump" -f "$file" | grep -q 'pei-i386' || fail "$exe.exe is not a 32-bit x86 program"
        "$objdump" -p "$file" | grep -q "^Subsystem.*(Windows $kind)" || fail "$exe.exe is not a Windows $kind program"
        others=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }' | grep -Ev "$system_dlls")
        [ -z "$others" ] || fail "$exe.exe needs $others"
    fi
done

if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
    echo "ok: $(basename "$zip")"
    exit 0
fi
exit 1
