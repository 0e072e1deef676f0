#!/bin/sh
# The build step that embeds the issue's text refuses a bad page, naming its file and line, and a text
# file in the folder that it would not use, naming the file.
# Usage: embed_text_test.sh EMBED_TEXT PAGES_DIR
set -eu
tool=$1 pages=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_failure() {  # expect_failure DESCRIPTION EXPECTED_MESSAGE
    if "$tool" "$work/out.hpp" "$work/pages" 2>"$work/err"; then
        echo "FAIL: $1 was accepted"; exit 1
    fi
    grep -qF "$2" "$work/err" || { echo "FAIL: $1: message was: $(cat "$work/err")"; exit 1; }
    echo "ok: $1"
}
fresh() { rm -rf "$work/pages"; cp -r "$pages" "$work/pages"; }

fresh
"$tool" "$work/out.hpp" "$work/pages" || { echo "FAIL: the real pages were refused"; exit 1; }
echo "ok: the real pages are accepted"

fresh; sed -i '3s/a/¿/' "$work/pages/05.txt"
expect_failure "a character outside the set" "05.txt:3: character"
fresh; sed -i '7s/ $//' "$work/pages/08.txt"
expect_failure "a short body line" "08.txt:7: 75 characters"
fresh; sed -i '15d' "$work/pages/19.txt"
expect_failure "a missing line" "19.txt: 14 lines"
fresh; sed -i '2s/$/x/' "$work/pages/farewell.txt"
expect_failure "a farewell line of the wrong length" "farewell.txt:2: 47 characters"
fresh; sed -i '4s/^./\xC3/' "$work/pages/01.txt"
expect_failure "broken UTF-8" "01.txt:4: not UTF-8"
for extra in 20.txt 5.txt pagina.txt; do
    fresh; cp "$work/pages/05.txt" "$work/pages/$extra"
    expect_failure "an unused $extra" "$extra: not a file of this issue"
done
fresh; echo "notas" >"$work/pages/notas.md"
"$tool" "$work/out.hpp" "$work/pages" || { echo "FAIL: a file that is not text was refused"; exit 1; }
echo "ok: other files are left alone"
