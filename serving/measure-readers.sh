#!/bin/sh
# What each reader costs the server when the magazine is read through sshd: READERS ssh clients log
# in to an sshd of our own (serving/test-sshd.sh: Debian's stock settings plus the reading account)
# and leave the magazine waiting on its title, as a reader who has just arrived does. Then it sums,
# over every server-side process of the sessions (sshd's privileged monitor, sshd's session process
# and the magazine), the proportional set size (Pss, shared pages split between their users) and the
# CPU time used while idle for SECONDS and then while every reader turns 20 screens, and prints them
# per reader with what bounds the number of readers: memory, ptys, pids. The clients run on the same
# machine but are not counted.
# Usage: serving/measure-readers.sh PROGRAM [READERS [SECONDS]]    (as root; defaults 100 and 10)
#   e.g. serving/measure-readers.sh build/terminal/brumeda 200 10
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: measure-readers.sh PROGRAM [READERS [SECONDS]]}")
readers=${2:-100}
seconds=${3:-10}
[ "$(id -u)" -eq 0 ] || { echo "measure-readers.sh: run as root (sshd switches users)" >&2; exit 1; }
"$here/install-openssh-server.sh" >/dev/null

dir=$(mktemp -d /tmp/brumeda-measure-XXXXXX)
account=brumeda-measure-$$
clients=""
cleanup() {
    for pid in $clients; do kill -- "-$pid" 2>/dev/null || true; done
    "$here/test-sshd.sh" stop "$dir" "$account"
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
port=$("$here/test-sshd.sh" start "$dir" "$account" "$program")
listener=$(cat "$dir/sshd.pid")


sessions() {  # the listener's descendants: every server-side process of the sessions
    ps -e -o pid=,ppid= | awk -v root="$listener" '
        { parent[$1] = $2 }
        END { for (p in parent) { q = p; while (q in parent && q != root) q = parent[q]; if (q == root && p != root) print p } }'
}
magazines() { pgrep -u "$account" -x brumeda | wc -l; }

started=0
while [ "$started" -lt "$readers" ]; do
    # sshd's MaxStartups refuses logins beyond 10 in progress: start ten, wait for their magazines.
    batch=0
    while [ "$batch" -lt 10 ] && [ "$started" -lt "$readers" ]; do
        # Each client types what is appended to its own keys file; each pair runs in a process group
        # of its own, ended by its id.
        : >"$dir/keys.$started"
        setsid sh -c 'tail -f -c +1 "$1" | exec ssh -tt -F /dev/null -o BatchMode=yes \
            -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$2" -o LogLevel=ERROR -p "$3" "$4"' \
            client "$dir/keys.$started" "$dir/known_hosts" "$port" "$account@127.0.0.1" >"$dir/screen.$started" 2>&1 &
        clients="$clients $!"
        started=$((started + 1))
        batch=$((batch + 1))
    done
    waited=0
    until [ "$(magazines)" -ge "$started" ]; do
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 300 ] || { echo "only $(magazines) of $started readers got the magazine" >&2; exit 1; }
    done
done
sleep 2  # the title drawn, every process waiting

pids=$(sessions)
processes=$(printf '%s\n' $pids | wc -l)
tasks=0  # threads count against the kernel's pid limit
for pid in $pids; do
    t=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    tasks=$((tasks + ${t:-0}))
done
# Each session takes a pty. A devpts other than the host's first (a container's) may not use the
# ptys the kernel keeps in reserve for that first one.
ptys=$(cat /proc/sys/kernel/pty/max)
grep -q ' devpts .*reserve' /proc/self/mountinfo || ptys=$((ptys - $(cat /proc/sys/kernel/pty/reserve)))
pss_kib=0
for pid in $pids; do
    kib=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    pss_kib=$((pss_kib + ${kib:-0}))
done
magazine_pss_kib=0
for pid in $(pgrep -u "$account" -x brumeda); do
    kib=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    magazine_pss_kib=$((magazine_pss_kib + ${kib:-0}))
done
cpu() {  # nanoseconds on a CPU so far, all threads of these processes (schedstat: exact, not ticks)
    files=""
    for pid in "$@"; do files="$files /proc/$pid/task/*/schedstat"; done
    # shellcheck disable=SC2086
    cat $files 2>/dev/null | awk '{ total += $1 } END { printf "%.0f\n", total }'
}
login_ns=$(cpu $pids)
sleep "$seconds"
idle_ns=$(( $(cpu $pids) - login_ns ))

# Then every reader reads: a key to the menu, and Escape through all 19 pages, all readers at once, a
# screen every half second (the farewell, which would end the sessions, is not reached).
before_reading=$(cpu $pids)
i=0
while [ "$i" -lt 20 ]; do
    if [ "$i" -eq 0 ]; then key=a; else key=$(printf '\033'); fi
    n=0
    while [ "$n" -lt "$readers" ]; do printf '%s' "$key" >>"$dir/keys.$n"; n=$((n + 1)); done
    sleep 0.5
    i=$((i + 1))
done
sleep 1
reading_ns=$(( $(cpu $pids) - before_reading ))
# What each client received: the last page's closing words mean that reader really read it all.
finished=$(grep -l "luchan" "$dir"/screen.* | wc -l)

awk -v n="$readers" -v procs="$processes" -v pss="$pss_kib" -v mpss="$magazine_pss_kib" \
    -v avail="$available_kib" -v login="$login_ns" -v idle="$idle_ns" -v s="$seconds" \
    -v reading="$reading_ns" -v finished="$finished" \
    -v cores="$(nproc)" -v ptys="$ptys" -v tasks="$tasks" -v pidmax="$(cat /proc/sys/kernel/pid_max)" '
BEGIN {
    per = pss / n
    printf "readers logged in and waiting on the title: %d (%d server-side processes, %.1f a reader; %.1f threads a reader)\n", n, procs, procs / n, tasks / n
    printf "memory (Pss) of all sessions: %.1f MiB; per reader %.2f MiB, of which the magazine %.2f MiB\n", pss / 1024, per / 1024, mpss / n / 1024
    printf "CPU to log in, per reader: %.1f ms (sshd key exchange and session set-up, and the title)\n", login / n / 1e6
    printf "CPU while waiting, all readers together: %.4f %% of one core over %d s\n", idle / 1e9 / s * 100, s
    printf "CPU to read 20 screens (menu and 19 pages), per reader: %.1f ms, %.2f ms a screen (%d of %d readers reached the last page)\n", reading / n / 1e6, reading / n / 20 / 1e6, finished, n
    printf "machine: %d cores, %.0f MiB available before the readers came\n", cores, avail / 1024
    fit = int(avail / per)
    byPids = int(pidmax / (tasks / n))
    printf "readers that fit: %d in the available memory, %d in the ptys this devpts may use, %d under pid_max %d\n", fit, ptys, byPids, pidmax
    most = fit; if (ptys < most) most = ptys; if (byPids < most) most = byPids
    printf "readers this machine holds: %d\n", most
}'
