#!/bin/sh
# What brumeda.exe carries for Windows itself: the application manifest naming Windows 10 and 11 as
# supported (without it Windows treats the program as one written for an older system) and asking for
# no elevation, the version resource Explorer shows (product, version, description, file name), and the
# PE header's OS and subsystem versions at 10.0 or more (an older loader refuses a program that says so,
# rather than starting it to fail on a missing function).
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
# The optional header follows the 4-byte signature and the 20-byte file header at the offset that 0x3C
# holds; its OS version is at 40 and 42, its subsystem version at 48 and 50 (in PE32 and PE32+ alike).
pe=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
signature=$(od -An -c -j "$pe" -N 2 "$exe" | tr -d ' ')
if [ "$signature" != "PE" ]; then
    echo "FAIL: no PE header at offset $pe"
    exit 1
fi
version_at() {
    major=$(od -An -t u2 -j $((pe + 24 + $1)) -N 2 "$exe" | tr -d ' ')
    minor=$(od -An -t u2 -j $((pe + 26 + $1)) -N 2 "$exe" | tr -d ' ')
}
for field in "OS 40" "subsystem 48"; do
    set -- $field
    version_at "$2"
    if [ "$major" -lt 10 ]; then
        echo "FAIL: the PE header's $1 version is $major.$minor, less than 10.0"
        status=1
    fi
done
exit $status
