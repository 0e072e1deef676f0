#!/bin/sh
# The formatting check on a small tree outside version control: it names the one file clang-format
# would change and passes once that file is formatted.
# Usage: check-format-test.sh SOURCE_DIR    Exit 77 when clang-format is missing.
set -eu
source=$1
command -v clang-format >/dev/null 2>&1 || {
    echo "SKIPPED: the formatting check's own test needs clang-format: as root, apt-get install clang-format; then make test"
    exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/.clang-format" "$work/"
mkdir "$work/core" "$work/build"
printf 'int answer() { return 42; }\n' >"$work/core/good.cpp"
printf 'int  answer( ) {return 42;}\n' >"$work/core/bad.hpp"
printf 'int  ignored( ) {return 0;}\n' >"$work/build/generated.cpp"  # build trees are not the source

if sh "$source/scripts/check-format.sh" "$work" >"$work/out" 2>&1; then
    echo "FAIL: an unformatted file passed"; cat "$work/out"; exit 1
fi
grep -q '^  core/bad.hpp$' "$work/out" || { echo "FAIL: the unformatted file is not named:"; cat "$work/out"; exit 1; }
if grep -q 'good.cpp\|generated.cpp' "$work/out"; then echo "FAIL: a file named wrongly:"; cat "$work/out"; exit 1; fi
echo "ok: the unformatted file is named, and only it"

clang-format -i --style=file "$work/core/bad.hpp"
sh "$source/scripts/check-format.sh" "$work" >"$work/out" 2>&1 || { echo "FAIL: a formatted tree failed:"; cat "$work/out"; exit 1; }
echo "ok: a formatted tree passes"
