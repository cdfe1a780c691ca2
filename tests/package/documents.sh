#!/usr/bin/env bash
# The installed documents: every manual page is silent under `groff -man -ww -z`, names every option
# of its program's --help text (orvex: of the option tables of the README and doc/command-line.md) and
# the version of the build; the desktop entry passes desktop-file-validate and opens files through -e
# as a viewer of JPEG and PNG pictures.
#   documents.sh SOURCE_DIR MAN_DIR VERSION PROGRAM...   (PROGRAM: the built tools with --help)
# Exit code 0 when every check passed, 77 when groff or desktop-file-validate is missing.
set -u
source=${1:?usage: documents.sh SOURCE_DIR MAN_DIR VERSION PROGRAM...} man=${2:?} version=${3:?}
shift 3
for tool in groff desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pages=("$man"/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no manual pages in $man"; exit 1; }
for page in "${pages[@]}"; do
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff warns on $(basename "$page"): $out"
    grep -q "\"orvex $version\"" "$page" || fail "$(basename "$page") does not carry version $version"
done

# Option names as the rendered page shows them (groff turns \- into -).
rendered() { groff -man -Tutf8 -P-cbou "$1" 2>/dev/null | sed 's/‐/-/g; s/−/-/g'; }
options_of_help() { "$1" --help | grep -oE '^ +-{1,2}[a-z]+' | tr -d ' '; }
for program in "$@"; do
    name=$(basename "$program")
    text=$(rendered "$man/$name.1")
    for option in $(options_of_help "$program"); do
        grep -q -- "$option" <<<"$text" || fail "$name.1 does not name $option"
    done
done
text=$(rendered "$man/orvex.1")
for table in README.md doc/command-line.md; do
    for option in $(grep -oE '^\| `-[a-z?-]+' "$source/$table" | tr -d '|` '); do
        grep -qF -- "$option" <<<"$text" || fail "orvex.1 does not name $option of $table"
    done
done
for key in F11 Esc Alt+F4 Ctrl+Left "Page Up" Space; do
    grep -qF -- "$key" <<<"$text" || fail "orvex.1 does not name the key $key"
done

entry=$source/doc/org.orvex.Orvex.desktop
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
for line in 'Exec=orvex -e %f' 'MimeType=image/jpeg;image/png;' 'Categories=Graphics;Viewer;' 'Icon=orvex'; do
    grep -qxF "$line" "$entry" || fail "org.orvex.Orvex.desktop lacks $line"
done

[ "$failures" -eq 0 ] && echo "ok: documents"
[ "$failures" -eq 0 ]
