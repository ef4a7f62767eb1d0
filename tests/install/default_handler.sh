#!/bin/sh
# The desktop's opener (xdg-open, and QDesktopServices through it) hands packages and templates
# to velpack: with the entries installed and the desktop's cache rebuilt as the system's trigger
# does, velpack's entry is the default for both types.
# Usage: default_handler.sh PACKAGING_DIR
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-handler.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/share/applications" "$scratch/config"
cp "$1"/*.desktop "$scratch/share/applications/"
update-desktop-database "$scratch/share/applications"
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export XDG_DATA_HOME="$scratch/share" XDG_DATA_DIRS="$scratch/share" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/config"
for type in application/x-velmora-package application/x-velmora-template; do
    handler=$(xdg-mime query default "$type")
    [ "$handler" = org.wrfd.velpack.desktop ] || { echo "default for $type: '$handler'" >&2; exit 1; }
done
