#!/bin/sh
# Puts Debian's BRLTTY into DIR/brltty/root as the guest's files, never installed: `apt-get download`
# of brltty and its libraries, `dpkg-deb -x`, then the shared libraries its program and the three
# drivers the tests load (tt braille, GenericSay speech, the Linux screen) need, found in those
# packages or on this machine; glibc's loader and gconv modules, the C.utf8 locale and the vt100
# terminfo entry from this machine (the same Debian release). Prints DIR/brltty/root. Runs again only when the tree is missing.
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
exec 9>"$dir/.fetch-brltty.lock"
flock 9
out=$dir/brltty
if [ -f "$out/.complete" ]; then echo "$out/root"; exit 0; fi
command -v apt-get >/dev/null || { echo "no apt-get here to fetch BRLTTY" >&2; exit 1; }
command -v readelf >/dev/null || { echo "no readelf here (binutils) to find BRLTTY's libraries" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/debs" "$out/unpacked" "$out/root"
chmod 755 "$out/debs"  # apt-get download hands the file to its own user

# brltty and the libraries it depends on, with theirs: every package of the closure named lib*.
packages="brltty $(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances --no-pre-depends brltty 2>/dev/null |
    sed -n 's/^ *Depends: \(lib[^ <>]*\)$/\1/p' | sort -u | grep -v '^libc6$')"
(cd "$out/debs" && apt-get download -q $packages >/dev/null 2>"$out/download.log") ||
    { echo "apt-get download of brltty's packages failed: $(tail -n 1 "$out/download.log")" >&2; exit 1; }
for deb in "$out"/debs/*.deb; do dpkg-deb -x "$deb" "$out/unpacked"; done

root=$out/root
arch=x86_64-linux-gnu
mkdir -p "$root/bin" "$root/lib/brltty" "$root/lib/$arch" "$root/lib64" "$root/etc" "$root/usr/lib/locale"
cp "$out/unpacked/bin/brltty" "$root/bin/brltty"
for driver in btt sgs xlx; do
    cp "$out/unpacked/lib/brltty/libbrltty$driver.so" "$root/lib/brltty/"
done
cp -r "$out/unpacked/etc/brltty" "$root/etc/brltty"

# A library by its soname: the packages' first, then this machine's.
find_library() {
    for place in "$out/unpacked/lib/$arch" "$out/unpacked/usr/lib/$arch" "$out/unpacked/lib" \
        "$out/unpacked/usr/lib" /lib/$arch /usr/lib/$arch; do
        if [ -e "$place/$1" ]; then echo "$place/$1"; return 0; fi
    done
    return 1
}
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'; }
todo="$root/bin/brltty $root/lib/brltty/libbrlttybtt.so $root/lib/brltty/libbrlttysgs.so $root/lib/brltty/libbrlttyxlx.so"
while [ -n "$todo" ]; do
    next=
    for file in $todo; do
        for soname in $(needed "$file"); do
            [ -e "$root/lib/$arch/$soname" ] && continue
            library=$(find_library "$soname") || { echo "no $soname for BRLTTY" >&2; exit 1; }
            cp -L "$library" "$root/lib/$arch/$soname"
            next="$next $root/lib/$arch/$soname"
        done
    done
    todo=$next
done
cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/ld-linux-x86-64.so.2"
# The tt driver draws through ncurses: the vt100 terminal's description (ncurses-base, on every Debian).
mkdir -p "$root/lib/terminfo/v"
cp /lib/terminfo/v/vt100 "$root/lib/terminfo/v/vt100"
# iconv needs glibc's conversion modules, and the tables the UTF-8 locale.
cp -r /usr/lib/$arch/gconv "$root/lib/$arch/gconv"
cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/C.utf8"
touch "$out/.complete"
echo "$root"
