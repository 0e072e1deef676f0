#!/bin/sh
# Creates the public reading account: a real shell (/bin/sh, which runs the ForceCommand), an empty
# password (sshd's "none" method logs it in), and a home the account cannot write to, so nothing can
# be left there for sshd or the shell to read (~/.ssh, ~/.profile) and nothing is kept between readers.
# Usage: serving/add-reading-account.sh [ACCOUNT [HOME]]    (as root; defaults lector, /var/lib/lector)
set -eu
account=${1:-lector}
home=${2:-/var/lib/$account}
[ "$(id -u)" -eq 0 ] || { echo "add-reading-account.sh: run as root" >&2; exit 1; }
if ! getent passwd "$account" >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir "$home" --shell /bin/sh \
        --comment "Public reader of Brumeda Tolvenaria" "$account"
fi
usermod --home "$home" --shell /bin/sh "$account" >/dev/null
mkdir -p "$home"
chown root:root "$home"
chmod 0755 "$home"
passwd --quiet --delete "$account"
