#!/bin/sh
# The Debian packages the terminal drivers need (as root it installs them; otherwise it prints the
# apt-get line): tmux for tmux_drive.sh; a private X server, real key events, screenshots, the
# terminals and their font for gui_drive.sh (kitty needs OpenGL 3.3, which Mesa's llvmpipe gives).
set -e
exec "$(dirname "$0")/../ensure-packages.sh" tmux \
    xvfb xdotool x11-utils x11-apps imagemagick \
    kitty xterm foot weston fonts-dejavu-core libgl1-mesa-dri
