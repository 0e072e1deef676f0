#!/bin/sh
# The reader's README as the zip carries it: a UTF-8 byte-order mark first (Notepad before Windows 10
# version 1903 takes a file without one for the ANSI code page), and CR LF at the end of every line.
#   check_reader_readme.sh WINDOWS_BUILD
set -u
zip="$1/brumeda-windows.zip"
if ! command -v unzip >/dev/null 2>&1 || [ ! -f "$zip" ]; then
    echo "SKIPPED: the reader's README is checked in $zip with unzip: make windows, apt-get install unzip"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q -d "$work" "$zip" LEEME.txt || { echo "FAIL: no LEEME.txt in $zip"; exit 1; }
status=0
[ "$(head -c 3 "$work/LEEME.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    { echo "FAIL: LEEME.txt does not begin with a byte-order mark"; status=1; }
lines=$(wc -l <"$work/LEEME.txt")
crlf=$(grep -c "$(printf '\r')\$" "$work/LEEME.txt")
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
    { echo "FAIL: $crlf of LEEME.txt's $lines lines end in CR LF"; status=1; }
iconv -f UTF-8 -t UTF-16 "$work/LEEME.txt" >/dev/null 2>&1 || { echo "FAIL: LEEME.txt is not UTF-8"; status=1; }
exit $status
