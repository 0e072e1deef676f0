#!/bin/sh
# Puts Debian's kernel (the one linux-image-amd64 names) into DIR/kernel, unpacked, never installed:
# `apt-get download` and `dpkg-deb -x` need no root. Prints the path of its vmlinuz. Runs again only when
# the unpacked tree is missing.
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# Test suites may start at once: one fetches, the others wait and find the tree there.
exec 9>"$dir/.fetch.lock"
flock 9
found() { ls "$dir"/kernel/boot/vmlinuz-* 2>/dev/null | head -n 1; }
if [ -n "$(found)" ] && [ -f "$dir/kernel/.complete" ]; then found; exit 0; fi
command -v apt-get >/dev/null || { echo "no apt-get here to fetch Debian's kernel" >&2; exit 1; }
package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
[ -n "$package" ] || { echo "apt-cache names no kernel for linux-image-amd64 (apt-get update?)" >&2; exit 1; }
work=$(mktemp -d "$dir/fetch.XXXXXX")
chmod 755 "$work"  # apt-get download hands the file to its own user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q "$package" >/dev/null) || { echo "apt-get download $package failed" >&2; exit 1; }
rm -rf "$dir/kernel"
dpkg-deb -x "$work"/*.deb "$dir/kernel"
touch "$dir/kernel/.complete"
found
