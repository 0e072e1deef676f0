#!/bin/sh
# An sshd of our own on a loopback port, for the ssh reading test and the per-reader measurement:
# Debian's stock server settings, then the reading account's Match block (lector.sshd_config) for
# ACCOUNT with PROGRAM as the forced command, a fresh host key, all under DIR. Nothing of the system's
# sshd configuration or keys is used or changed.
# Usage: serving/test-sshd.sh start DIR ACCOUNT PROGRAM [LINE [unguarded|reading]]
#            prints the port; LINE is added to the global settings; "unguarded" leaves the block's
#            SetEnv of BRUMEDA_PRINTER out (the test's controls); "reading" makes ACCOUNT the reading
#            mode's account (lectura) instead of the plain one (lector)
#        serving/test-sshd.sh stop DIR ACCOUNT                    stops that sshd, removes the account
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sshd=/usr/sbin/sshd
command=${1:?usage: test-sshd.sh start|stop DIR ACCOUNT ...}
dir=${2:?DIR}
account=${3:?ACCOUNT}

case "$command" in
stop)
    if [ -s "$dir/sshd.pid" ]; then kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true; fi
    # The readers' sessions end with their connections; the account goes once nothing runs as it.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        userdel "$account" 2>/dev/null && exit 0
        getent passwd "$account" >/dev/null || exit 0
        sleep 0.5
    done
    userdel --force "$account"
    ;;
start) ;;
*) echo "test-sshd.sh: unknown command $command" >&2; exit 2 ;;
esac

program=${4:?PROGRAM}
line=${5:-}
guard='/^[[:space:]]*SetEnv BRUMEDA_PRINTER=$/!p'
[ "${6:-}" = unguarded ] || guard=p
# The account takes the place of one of the block's two names; the other names no account here.
name=lector
[ "${6:-}" != reading ] || name=lectura
[ -x "$sshd" ] || { echo "test-sshd.sh: $sshd is missing (serving/install-openssh-server.sh)" >&2; exit 1; }
mkdir -p "$dir"
chmod 0755 "$dir"
# The account runs its own copy of the program, in a folder it can reach.
install -m 0755 "$program" "$dir/brumeda"
"$here/add-reading-account.sh" "$account" "$dir/home"

rm -f "$dir/host_key" "$dir/host_key.pub"
ssh-keygen -q -t ed25519 -N '' -C brumeda-test -f "$dir/host_key"
printf '[127.0.0.1]:%s %s\n' PORT "$(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts.in"

stock=/usr/share/openssh/sshd_config
[ -r "$stock" ] || stock=/etc/ssh/sshd_config
# sshd refuses to start without its privilege separation folder, which only the service would create.
mkdir -p /run/sshd
chmod 0755 /run/sshd

# Whether process PID runs: not gone, nor ended and waiting to be reaped (which kill -0 cannot tell).
running() { [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]; }

tries=0
while :; do
    port=$(shuf -i 20000-60999 -n 1)
    if [ -z "$(ss -Hltn "sport = :$port")" ]; then
        {
            echo "# Made by serving/test-sshd.sh"
            echo "ListenAddress 127.0.0.1"
            echo "Port $port"
            echo "HostKey $dir/host_key"
            echo "PidFile $dir/sshd.pid"
            [ -z "$line" ] || echo "$line"
            # Debian's stock settings, up to any Match block, without its Include of local files.
            sed -e '/^[[:space:]]*Match[[:space:]]/,$d' -e '/^[[:space:]]*Include[[:space:]]/d' "$stock"
            sed -n -e "/^Match User /s/\\b$name\\b/$account/" -e "s|/usr/bin/brumeda|$dir/brumeda|" \
                -e "$guard" "$here/lector.sshd_config"
        } >"$dir/sshd_config"
        "$sshd" -t -f "$dir/sshd_config"
        rm -f "$dir/sshd.pid"
        # Left to put itself in the background, sshd returns before it listens, and with status 0 even
        # when the port turns out to be taken. Run with -D and in the background from here, it writes
        # its pid file once it listens, or ends when it cannot; its output is not the caller's pipe.
        "$sshd" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null >/dev/null 2>&1 &
        daemon=$!
        waited=0
        while [ ! -s "$dir/sshd.pid" ] && running "$daemon" && [ "$waited" -lt 600 ]; do
            sleep 0.05
            waited=$((waited + 1))
        done
        if [ -s "$dir/sshd.pid" ]; then
            sed "s/PORT/$port/" "$dir/known_hosts.in" >"$dir/known_hosts"
            echo "$port"
            exit 0
        fi
        kill "$daemon" 2>/dev/null || true
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || { echo "test-sshd.sh: sshd did not start; see $dir/sshd.log" >&2; exit 1; }
done
