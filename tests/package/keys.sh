#!/usr/bin/env bash
# The README's table of keys names every entry of the key table accel_main (src/window/resources.cpp),
# with Ctrl+ and Shift+ before the keys that need them, so that a key added to the viewer cannot go unlisted.
#   keys.sh SOURCE_DIR
# Exit code 0 when every key is listed, 1 otherwise.
set -u
source=${1:?usage: keys.sh SOURCE_DIR}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The rows of the README's "Keys and mouse" table, their first cell only.
table=$(awk '/^## / { inside = ($0 == "## Keys and mouse") } inside && /^\| / { split($0, cell, "|"); print cell[2] }' \
    "$source/README.md")
[ -n "$table" ] || { echo "FAIL: the README has no table under \"## Keys and mouse\""; exit 1; }

# The name a key table entry's virtual key has in the README.
key_name() {
    case "$1" in
        VK_LEFT) echo Left ;; VK_RIGHT) echo Right ;; VK_UP) echo Up ;; VK_DOWN) echo Down ;;
        VK_HOME) echo Home ;; VK_END) echo End ;; VK_SPACE) echo Space ;; VK_ESCAPE) echo Esc ;;
        VK_PRIOR) echo "Page Up" ;; VK_NEXT) echo "Page Down" ;; VK_BACK) echo BackSpace ;;
        VK_OEM_PLUS) echo "=" ;; VK_OEM_MINUS) echo "-" ;; VK_OEM_2) echo "/" ;; VK_ADD) echo "keypad +" ;; VK_SUBTRACT) echo "keypad -" ;;
        VK_F*) echo "${1#VK_}" ;;
        "'"?"'") echo "${1:1:1}" ;;
        *) echo "$1" ;;
    esac
}

entries=0
while IFS=, read -r flags key _; do
    entries=$((entries + 1))
    name=$(key_name "$(tr -d ' ' <<<"$key")")
    [[ "$flags" == *FSHIFT* ]] && name="Shift+$name"
    [[ "$flags" == *FCONTROL* ]] && name="Ctrl+$name"
    # a name stands alone in its cell or in a list "Left, Right"
    grep -qE "(^|[ ,])$(sed 's/+/\\+/g' <<<"$name")(,|  *$| *$)" <<<"$table" ||
        fail "the README's keys do not name $name"
done < <(sed -n '/^const ACCEL accel_main/,/^};/ s/^ *{\([^}]*\)},.*/\1/p' "$source/src/window/resources.cpp")
[ "$entries" -gt 0 ] || fail "no entries of accel_main found in src/window/resources.cpp"

[ "$failures" -eq 0 ] && echo "ok: the README names the $entries keys of the key table"
[ "$failures" -eq 0 ]
