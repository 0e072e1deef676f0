#!/bin/sh
# Builds the Debian package twice, from two fresh clones of the current commit, and checks that:
# - the two .deb files are byte for byte the same (the clones differ in path, umask, time zone and
#   job count, and are built at different times);
# - every compile command carries dpkg-buildflags' flags unchanged, plus -DNDEBUG, and no other
#   optimisation flag, and the program is linked with its LDFLAGS;
# - lintian --pedantic reports no error and no warning (informational tags are printed).
# Usage: scripts/check-package.sh    (`make package-check`; only committed work is tested)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/ensure-packages.sh" git dpkg-dev file lintian cmake ninja-build g++ pkg-config

. "$repo/scripts/two-clone-builds.sh"
two_clone_builds package

first=$(ls "$work"/a/brumeda/build-package/*.deb)
second=$(ls "$work"/second-clone/src/build-package/*.deb)
if ! cmp -s "$first" "$second"; then
    echo "FAIL: the two packages differ"
    dpkg-deb -c "$first" >"$work/first.list"
    dpkg-deb -c "$second" >"$work/second.list"
    diff "$work/first.list" "$work/second.list" || true
    mkdir "$work/x1" "$work/x2"
    dpkg-deb -R "$first" "$work/x1"
    dpkg-deb -R "$second" "$work/x2"
    diff -r "$work/x1" "$work/x2" || true
    exit 1
fi
echo "ok: the two packages are identical ($(sha256sum "$first" | cut -c1-16)…)"

# The flags: Debian's, in Debian's order, then NDEBUG; no -O other than Debian's.
clone="$work/a/brumeda"
debian=$(cd "$clone" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
debian="$debian $(cd "$clone" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
debian_o=$(printf '%s\n' $debian | grep -c '^-O' || true)
commands=$(grep '"command"' "$clone/build-package/compile_commands.json")
[ -n "$commands" ] || { echo "FAIL: no compile commands recorded"; exit 1; }
printf '%s\n' "$commands" | while IFS= read -r command; do
    case "$command" in
    *"$debian -DNDEBUG "*) ;;
    *) echo "FAIL: a compile command lacks Debian's flags followed by -DNDEBUG: $command"; exit 1 ;;
    esac
    o=$(printf '%s\n' $command | grep -c '^-O' || true)
    [ "$o" -eq "$debian_o" ] || { echo "FAIL: an optimisation flag besides Debian's: $command"; exit 1; }
done
echo "ok: every compile command has dpkg-buildflags' flags unchanged, plus -DNDEBUG"
ldflags=$(cd "$clone" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
grep -q "^  LINK_FLAGS = $ldflags\$" "$clone/build-package/build.ninja" ||
    { echo "FAIL: the program is not linked with exactly dpkg-buildflags' LDFLAGS ($ldflags)"; exit 1; }
echo "ok: linked with dpkg-buildflags' LDFLAGS"

lintian --pedantic --display-info "$first" >"$work/lintian.out" 2>&1 || true
cat "$work/lintian.out"
if grep -q '^[EW]: ' "$work/lintian.out"; then
    echo "FAIL: lintian reports errors or warnings"
    exit 1
fi
echo "ok: lintian --pedantic reports no error and no warning"
