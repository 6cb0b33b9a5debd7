#!/bin/bash
# The README's recipe for a lab's worth of images, as the README writes it:
# its two command lines (one quillfen-carve per image in parallel processes,
# then the jq line that merges their reports) over four small images, held
# against one run over the same four: the same files with the same bytes,
# and the same stream and input records.
#
# Usage: lab_recipe_test.sh SOURCE_DIR QUILLFEN_CARVE SOUNDS_DIR
set -u

source_dir=$1
carve=$2
sounds=$3
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$carve" "$work/bin/quillfen-carve"
export PATH="$work/bin:$PATH"

fail() {
    echo "FAIL: $*"
    exit 1
}

# The section's indented lines: the recipe.
recipe=$(awk '/^### A lab.s worth of images/ { inside = 1; next }
              inside && /^#/ { exit }
              inside && /^    / { print substr($0, 5) }' "$source_dir/README.md")
[[ $(wc -l <<<"$recipe") -eq 2 ]] || fail "the README's recipe is not two command lines: $recipe"

# Four images: streams among zeros, one image without any, one cut short.
make_images() {
    mkdir images
    head -c 1000 /dev/zero >zeros
    cat zeros "$sounds/bell.oga" zeros "$sounds/complete.oga" >images/disk1.img
    cat "$sounds/complete.oga" zeros "$sounds/bell.oga" "$sounds/bell.oga" >images/disk2.img
    head -c 70000 /dev/zero >images/disk3.img
    cat zeros "$sounds/complete.oga" | head -c 20000 >images/disk4.img
    rm zeros
}

mkdir "$work/parallel" "$work/single"
cd "$work/parallel" && make_images || fail "cannot make the images"
bash -c "$recipe" >/dev/null || fail "the recipe failed"
cd "$work/single" && make_images || fail "cannot make the images"
quillfen-carve --quiet images/* carved >/dev/null || fail "the one run over the four failed"

# The same streams' files, byte for byte (an image without any has a
# folder of its reports alone from the recipe, none from the one run).
cd "$work" || fail "cannot enter $work"
streams() {
    (cd "$1" && find . -name '*.ogg' | sort)
}
differences=$(diff <(streams parallel/carved) <(streams single/carved)) || fail "other files: $differences"
[[ $(streams single/carved | wc -l) -eq 6 ]] || fail "not the six streams of the images: $(streams single/carved)"
while read -r file; do
    cmp "parallel/carved/$file" "single/carved/$file" || fail "$file differs"
done < <(streams single/carved)

# The same records, but for the times and the folder each run names.
records() {
    jq -c 'select(.record == "stream" or .record == "input") | del(.modified)' "$1"
}
differences=$(diff <(records parallel/carved/report.jsonl) <(records single/carved/report.jsonl)) ||
    fail "the merged report differs from the one run's: $differences"
echo "the recipe's folders and merged report are those of one run over the four images"
