#!/bin/sh
# What brumeda.exe carries for Windows itself: the application manifest naming Windows 10 and 11 as
# supported (without it Windows treats the program as one written for an older system) and asking for
# no elevation, and the version resource Explorer shows (product, version, description, file name).
#   check_exe_resources.sh WINDOWS_BUILD VERSION
set -u
exe="$1/brumeda.exe"
version="$2"
if [ ! -f "$exe" ] || ! command -v strings >/dev/null 2>&1; then
    echo "SKIPPED: the program's resources are checked in $exe with strings: make windows, apt-get install binutils"
    exit 77
fi
status=0
for text in 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' 'requestedExecutionLevel level="asInvoker"'; do
    LC_ALL=C grep -q -a -F "$text" "$exe" || { echo "FAIL: the manifest lacks $text"; status=1; }
done
# The version resource's strings are UTF-16: each name, then its value.
found=$(strings -el "$exe" | tr '\n' '|')
for pair in "FileVersion|$version" "ProductVersion|$version" "OriginalFilename|brumeda.exe" "InternalName|brumeda"; do
    case "$found" in
    *"|$pair|"*) ;;
    *) echo "FAIL: the version resource lacks $pair"; status=1 ;;
    esac
done
for name in ProductName FileDescription; do
    case "$found" in
    *"|$name|"*) ;;
    *) echo "FAIL: the version resource has no $name"; status=1 ;;
    esac
done
exit $status
