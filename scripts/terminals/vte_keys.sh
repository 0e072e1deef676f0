#!/bin/sh
# What a VTE terminal (GNOME Terminal or sakura) passes to a program for F1-F5, F11, Escape and F10, and
# what brumeda shows in a window of the size the terminal opens with. Needs Xvfb, xdotool, ImageMagick
# (`import`), dbus-run-session and the terminal. Run as
#   scripts/terminals/vte_keys.sh gnome-terminal|sakura PROGRAM OUTDIR
# OUTDIR receives keys.txt (the bytes received, a key's bytes between two "7c" markers: a key the
# terminal kept for itself leaves two markers side by side), size.txt (rows and columns of a new window)
# and title.png, menu.png, farewell.png (PROGRAM after start, after a key, after F5). With TERMINAL_HOME=DIR
# the terminal keeps its settings there (the dconf database that `gsettings set` writes), else a fresh HOME.
set -eu
terminal=$1
program=$2
out=$(realpath "$3")
mkdir -p "$out"
display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
HOME=${TERMINAL_HOME:-$(mktemp -d)}
export HOME

cat >"$out/logger.sh" <<LOG
stty size > '$out/size.txt'
stty raw -echo
timeout --foreground 12 cat > '$out/keys.bin'
stty sane
LOG

case $terminal in
    gnome-terminal) class=gnome-terminal-server ;;
    sakura) class=sakura ;;
esac

cat >"$out/drive.sh" <<DRIVE
# Gives the keyboard to the terminal's newest window (there is no window manager to do it).
focus() {
    sleep 3
    window=\$(xdotool search --onlyvisible --classname $class | tail -1)
    xdotool windowfocus --sync "\$window"
    sleep 0.5
}
run() {
    case $terminal in
        gnome-terminal) gnome-terminal --wait -- "\$@" & ;;
        sakura) sakura -x "\$*" & ;;
    esac
}
run sh '$out/logger.sh'
focus
for key in F1 F2 F3 F4 F5 F11 Escape F10; do
    xdotool key \$key; sleep 0.5; xdotool type '|'; sleep 0.3
done
sleep 8
od -An -tx1 '$out/keys.bin' | tr -s ' \n' ' ' > '$out/keys.txt'
run '$program'
focus
sleep 1
import -window root '$out/title.png'
xdotool key a; sleep 1
import -window root '$out/menu.png'
xdotool key F5; sleep 1
import -window root '$out/farewell.png'
sleep 6
DRIVE
dbus-run-session -- sh "$out/drive.sh" 2>"$out/errors.txt"
cat "$out/size.txt" "$out/keys.txt"
