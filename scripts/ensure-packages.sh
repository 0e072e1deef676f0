#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
# Runs apt-get only as root; otherwise says exactly what to install.
set -e
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "$@"; do
    have "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages:$need" >&2
    echo "install them as root: apt-get install$need" >&2
    exit 1
fi
# Test suites of several checkouts may start at once: one installs, the others wait and find the
# packages there; apt-get itself waits for any other user of the package database.
exec 9>/run/lock/brumeda-ensure-packages
flock 9
need_now=""
for pkg in $need; do
    have "$pkg" || need_now="$need_now $pkg"
done
[ -z "$need_now" ] && exit 0
echo "installing:$need_now"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $need_now
