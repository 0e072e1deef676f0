#!/bin/sh
# Runs one of the Windows edition's tests under wine, in the checkout's own prefix.
#   run_under_wine.sh prefix|end|CASE WINDOWS_BUILD PREFIX GOLDEN_DIR WORK_DIR
# `prefix` makes the prefix and starts its wineserver, `end` ends that wineserver (by its prefix, never
# a broad kill), any other word is a case of the driver. Exits 77 (skipped), saying why, where wine or
# the Windows build is missing.
set -u
action=$1 build=$2 prefix=$3 golden=$4 work=$5
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wineserver makes its socket's folder (wine-XXXXXX, with a lock that outlives the server) in
# TMPDIR: a folder of the build tree instead, which `end` removes, so nothing is left in the system's
# temporary directory. Every action sets the same one, since the prefix names that folder relative to it.
export TMPDIR="$prefix-tmp"
install="as root, apt-get install g++-mingw-w64-x86-64-posix wine wine64, then make test"

if [ "$action" = end ]; then
    if command -v wineserver >/dev/null 2>&1 && [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null  # until it has gone, so that its folder can go
    fi
    rm -rf "$TMPDIR"
    exit 0
fi
mkdir -p "$TMPDIR"
if ! command -v wine >/dev/null 2>&1; then
    echo "SKIPPED: the Windows edition's tests need wine: $install"
    exit 77
fi
if [ ! -f "$build/brumeda.exe" ] || [ ! -f "$build/tests/console_driver.exe" ]; then
    if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
        echo "SKIPPED: $build/brumeda.exe or its test programs are not built: make windows, then make test"
    else
        echo "SKIPPED: the Windows edition is not built and mingw-w64 is missing: $install"
    fi
    exit 77
fi

# Under a pipe (as ctest runs tests) wine's helpers hold it open for seconds after the end: the output
# goes to a file and is shown from there.
mkdir -p "$work"
log="$work/$action.log"
if [ "$action" = prefix ]; then
    # A fresh prefix takes a while; its wineserver then stays until `end`, so every test starts quickly.
    wineboot -i >"$log" 2>&1
    status=$?
    wineserver -p >>"$log" 2>&1
    [ $status -eq 0 ] || cat "$log"
    exit $status
fi
if [ "$action" = printer_full ]; then
    # A file size limit stands in for a full disk. The limit in bytes is measured (a shell counts
    # `ulimit -f` in blocks of its own size); the printer's write ends inside a character there, and the
    # file must keep whole characters only: the limit less the two bytes of the torn one.
    out="$work/printer_full.txt" measure="$work/printer_limit"
    rm -f "$out" "$measure"
    (trap '' XFSZ; ulimit -f 2; head -c 65536 /dev/zero >"$measure" 2>/dev/null)
    limit=$(wc -c <"$measure")
    (trap '' XFSZ; ulimit -f 2; wine "$build/tests/brumeda_printer_probe.exe" "Z:$out" "$limit") >"$log" 2>&1
    status=$?
    cat "$log"
    [ $status -eq 0 ] || { echo "the probe's write was not reported cut short (status $status)"; exit 1; }
    size=$(wc -c <"$out")
    if [ "$size" -ne $((limit - 2)) ] || [ -n "$(tr -d a <"$out")" ]; then
        echo "the printer's file holds $size bytes under a limit of $limit: a character was left torn"
        exit 1
    fi
    exit 0
fi
wine "$build/tests/console_driver.exe" "$action" "Z:$build" "Z:$golden" "Z:$work" >"$log" 2>&1
status=$?
grep -v 'wine32 is missing\|multiarch needs\|execute "dpkg\|apt-get install wine32' "$log"
exit $status
