#!/usr/bin/env bash
# The links of the README and the pages in doc/: every relative link names a file of the tree, and a
# link to a #part names a heading of that file (as GitHub makes its anchors: lower case, blanks to
# dashes, other punctuation dropped). Links to other sites are not followed.
#   links.sh SOURCE_DIR
# Exit code 0 when every link holds, 1 otherwise.
set -u
source=${1:?usage: links.sh SOURCE_DIR}
failures=0
checked=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The anchors of a Markdown file's headings, one a line (outside fenced code).
anchors() {
    awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
        tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

pages=("$source/README.md" "$source"/doc/*.md)
for page in "${pages[@]}"; do
    [ -f "$page" ] || { fail "no such page: $page"; continue; }
    name=${page#"$source"/}
    dir=$(dirname "$page")
    while IFS= read -r target; do
        case "$target" in
            http://* | https://* | mailto:*) continue ;;
        esac
        checked=$((checked + 1))
        file=${target%%#*}
        part=
        [ "$file" != "$target" ] && part=${target#*#}
        if [ -z "$file" ]; then
            path=$page
        else
            path=$dir/$file
        fi
        if [ ! -e "$path" ]; then
            fail "$name links to $target, which does not exist"
        elif [ -n "$part" ] && ! anchors "$path" | grep -qxF -- "$part"; then
            fail "$name links to $target, but ${file:-the page} has no heading for #$part"
        fi
    done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$page" | grep -oE '\]\([^) ]+\)' | sed 's/^](//; s/)$//')
done

[ "$checked" -gt 0 ] || fail "no links found in the README and doc/*.md"
[ "$failures" -eq 0 ] && echo "ok: $checked links in ${#pages[@]} pages"
[ "$failures" -eq 0 ]
