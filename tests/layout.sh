#!/usr/bin/env bash
# The folders of src/ form one order; a file may include only headers of its own folder or of folders
# before it. Folders separated by | in the README are peers at one level and may not include each other.
# Inside load/, each kind of input has its own loader, and no loader includes another's header: only
# panorama, which decides the kind, includes the loaders; every loader may include slots, the module
# below them all. Each file of load/ is named here with its room.
# Usage: tests/layout.sh SRC_DIR
set -u
src=${1:?usage: layout.sh SRC_DIR}
# level of each folder: peers share a level
declare -A level=([platform]=0 [state]=0 [image]=1 [pixel]=1 [render]=1 [video]=1 [load]=2 [window]=3 [app]=4)
status=0
while IFS= read -r line; do
    file=${line%%:*}
    folder=${file#"$src"/}
    folder=${folder%%/*}
    target=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    if [ -z "${level[$folder]+x}" ] || [ -z "${level[$target]+x}" ]; then
        echo "layout: unknown folder in $line"
        status=1
    elif [ "$folder" != "$target" ] && [ "${level[$target]}" -ge "${level[$folder]}" ]; then
        # platform and state are the ground; state may use platform's win32.h only
        if [ "$folder" = state ] && [[ "$line" == *'#include "platform/win32.h"'* ]]; then continue; fi
        echo "layout: $folder may not include $target: $line"
        status=1
    fi
done < <(grep -rn '#include "' "$src")

# room of each module of load/: above (panorama, levels), a loader's, or below (slots)
declare -A room=([panorama]=above [levels]=above [faces]=faces [equirect]=equirect [cube]=cube
                 [tile_cache]=pyramid [multires]=pyramid [loader]=pyramid [slots]=below)
for file in "$src"/load/*; do
    name=$(basename "$file")
    name=${name%.*}
    [ "$name" = CMakeLists ] && continue
    if [ -z "${room[$name]+x}" ]; then
        echo "layout: load/$(basename "$file") has no room in tests/layout.sh"
        status=1
        continue
    fi
    while IFS= read -r target; do
        [ -n "${room[$target]+x}" ] || continue  # an unknown header is named by the loop above
        from=${room[$name]} to=${room[$target]}
        if [ "$from" = above ] || [ "$to" = below ] || [ "$from" = "$to" ]; then continue; fi
        echo "layout: load/$(basename "$file") ($from) may not include load/$target.h ($to)"
        status=1
    done < <(sed -n 's/^#include "load\/\([a-z_]*\)\.h".*/\1/p' "$file")
done
[ $status -eq 0 ] && echo "layout: every include points to its own folder or an earlier one; no loader includes another"
exit $status
