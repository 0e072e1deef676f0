#!/bin/sh
# Fails, naming each one, when a C++ file of the tree differs from what clang-format makes of it with
# the tree's .clang-format. Debian's clang-format is the reference: other versions break lines their
# own way.
# Usage: check-format.sh [SOURCE_DIR]    Exit 0 when every file is formatted, 1 when one is not, 77
# when clang-format is missing.
set -eu
dir=${1:-.}
command -v clang-format >/dev/null 2>&1 || {
    echo "SKIPPED: the formatting check needs clang-format: as root, apt-get install clang-format; then make test"
    exit 77
}
cd "$dir"
# The files under version control when this is a checkout; otherwise every C++ file outside the build
# trees (a copy, an unpacked source tarball).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
else
    files=$(find . \( -name 'build*' -o -name '.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \
        -o -name '*.h' -o -name '*.cc' \) -print | sed 's|^\./||' | sort)
fi
unformatted=""
for file in $files; do
    [ -f "$file" ] || continue  # deleted, not yet committed
    clang-format --style=file "$file" | cmp -s - "$file" || unformatted="$unformatted $file"
done
if [ -n "$unformatted" ]; then
    echo "not formatted as .clang-format says (clang-format -i FILE, then look at the change):"
    for file in $unformatted; do echo "  $file"; done
    exit 1
fi
echo "formatting: every C++ file as .clang-format says ($(echo "$files" | wc -w) files, $(clang-format --version))"
