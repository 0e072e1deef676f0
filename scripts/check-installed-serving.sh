#!/bin/sh
# The ssh recipe as installed names what the package installs: installed from BUILD_DIR into a
# scratch root, its copy must name no file of the source tree (the serving/ scripts, make targets,
# build trees), and every installed path it names must be there.
# Usage: check-installed-serving.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { echo "FAIL: cmake --install failed:"; cat "$work/install.log"; exit 1; }
doc="$work/usr/share/doc/brumeda/examples/serving.md"
[ -f "$doc" ] || { echo "FAIL: no serving.md among the installed examples"; exit 1; }
if grep -nE '`serving/|make package|build-package|serving_ssh_tests|dpkg -i|cd build' "$doc"; then
    echo "FAIL: the installed serving.md names the source tree (lines above)"; exit 1
fi
named=$(grep -oE '/usr/(bin/brumeda|share/doc/brumeda/examples/[A-Za-z0-9_.-]+)' "$doc" | sort -u)
[ -n "$named" ] || { echo "FAIL: the installed serving.md names no installed file"; exit 1; }
for path in $named; do
    [ -e "$work$path" ] || { echo "FAIL: the installed serving.md names $path, which is not installed"; exit 1; }
    echo "ok: $path is installed"
done
