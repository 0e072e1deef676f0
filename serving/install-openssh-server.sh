#!/bin/sh
# Installs openssh-server and openssh-client for the ssh reading test and the measurement without
# leaving a system sshd behind: service starts are refused while the packages install (policy-rc.d
# answering 101), the service the package enables for the next boot is disabled again, and afterwards
# no sshd (nor anything on port 22) may listen that did not listen before. Exit 0 when both packages are there and nothing new listens.
# Usage: serving/install-openssh-server.sh    (as root; otherwise it prints the apt-get line)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
have openssh-server && have openssh-client && exit 0
if [ "$(id -u)" -ne 0 ]; then
    exec "$root/scripts/ensure-packages.sh" openssh-server openssh-client
fi
# Test programs run side by side: one installs, the others wait for it and find the packages there.
exec 9>/run/lock/brumeda-openssh-install
flock 9
have openssh-server && have openssh-client && exit 0

# What a system sshd would show: a socket of a process named sshd, or anything on port 22.
listening() { ss -Hltnp | awk '/"sshd"/ || $4 ~ /:22$/ { print $4 }' | sort -u; }
before=$(listening)

# policy-rc.d is the hook Debian's maintainer scripts ask before starting a service; 101 means no.
policy=/usr/sbin/policy-rc.d
saved=""
if [ -e "$policy" ]; then
    rc=0; "$policy" ssh start >/dev/null 2>&1 || rc=$?
    if [ "$rc" -ne 101 ]; then
        saved="$policy.brumeda-saved"
        mv "$policy" "$saved"
    fi
fi
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Put here while openssh-server installs for the brumeda ssh test.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"; [ -z "$saved" ] || mv "$saved" "$policy"' EXIT
fi

"$root/scripts/ensure-packages.sh" openssh-server openssh-client
# Nor at the next boot: the package enables its service.
if command -v systemctl >/dev/null 2>&1; then
    systemctl disable ssh.service >/dev/null 2>&1 || true
elif command -v update-rc.d >/dev/null 2>&1; then
    update-rc.d ssh disable >/dev/null 2>&1 || true
fi

after=$(listening)
new=$(printf '%s\n' "$after" | grep -vxF "$before" || true)
if [ -n "$new" ]; then
    echo "openssh-server is installed, but an sshd listens now: $new" >&2
    echo "(a system sshd was started; stop it before running the ssh test)" >&2
    exit 1
fi
echo "openssh-server installed; no system sshd was started and none listens"
