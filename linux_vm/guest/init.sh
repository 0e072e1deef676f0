#!/bin/sh
# PID 1 of the test guest. Mounts the kernel's file systems, runs the image's start scripts, then runs the
# command lines the host sends on the control port (ttyS1), answering each with its output and a line
# "@@done STATUS". Each line comes as "LENGTH COMMAND": the serial line can lose bytes while the guest is
# busy, and a command that came short is answered "@@garbled" for the host to send again. The kernel's
# log, each command and this script's own messages go to ttyS0.
export PATH=/bin HOME=/root TERM=linux LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o mode=0755 run /run
exec >/dev/ttyS0 2>&1
for script in /etc/start.d/*; do
    [ -x "$script" ] && "$script"
done
stty -F /dev/ttyS1 raw -echo
while IFS= read -r line; do
    length=${line%% *}
    line=${line#* }
    echo "> $line" >/dev/ttyS0
    if [ "$length" != "${#line}" ]; then
        printf '\n@@garbled\n'
        continue
    fi
    sh -c "$line" </dev/null >/run/command.out 2>&1
    status=$?
    cat /run/command.out
    printf '\n@@done %d\n' "$status"
done </dev/ttyS1 >/dev/ttyS1
poweroff -f
