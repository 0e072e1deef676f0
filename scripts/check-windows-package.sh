#!/bin/sh
# Builds the Windows edition twice (`make windows`), from two fresh clones of the current commit that
# differ in path, umask, time zone and job count and are built at different times, and checks that
# brumeda.exe and brumeda-windows.zip are byte for byte the same, with the .exe's time stamp and the
# zip's dates the commit's time.
# Usage: scripts/check-windows-package.sh    (run by `make package-check`; only committed work is tested)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/ensure-packages.sh" git cmake ninja-build g++ g++-mingw-w64-x86-64-posix zip unzip || true
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || ! command -v zip >/dev/null 2>&1; then
    echo "SKIPPED: the Windows edition's reproducibility needs g++-mingw-w64-x86-64-posix and zip:" \
         "apt-get install g++-mingw-w64-x86-64-posix zip unzip"
    exit 0
fi

. "$repo/scripts/two-clone-builds.sh"
two_clone_builds windows

for file in brumeda.exe brumeda-windows.zip; do
    if ! cmp -s "$work/a/brumeda/build-windows/$file" "$work/second-clone/src/build-windows/$file"; then
        echo "FAIL: the two builds' $file differ"
        cmp -l "$work/a/brumeda/build-windows/$file" "$work/second-clone/src/build-windows/$file" | head
        exit 1
    fi
done
echo "ok: the two builds' brumeda.exe and brumeda-windows.zip are identical"

# The PE header's time stamp (4 bytes, 8 bytes into the header that offset 0x3C points at).
exe="$work/a/brumeda/build-windows/brumeda.exe"
pe=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
stamp=$(od -An -t u4 -j $((pe + 8)) -N 4 "$exe" | tr -d ' ')
when=$(git -C "$repo" log -1 --format=%ct "$commit")
[ "$stamp" = "$when" ] || { echo "FAIL: the .exe's time stamp is $stamp, the commit's time $when"; exit 1; }
echo "ok: the .exe's time stamp is the commit's time ($when)"
dates=$(TZ=UTC unzip -l "$work/a/brumeda/build-windows/brumeda-windows.zip" | awk '$2 ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/ {print $2" "$3}' | sort -u)
expected=$(TZ=UTC date -d "@$when" '+%Y-%m-%d %H:%M')
[ "$dates" = "$expected" ] || { echo "FAIL: the zip's dates are '$dates', not $expected"; exit 1; }
echo "ok: every file in the zip is dated $expected UTC"
