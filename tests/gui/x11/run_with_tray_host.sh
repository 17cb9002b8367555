#!/bin/sh
# Runs the real-tray test program ($1) under a private virtual X server, with the tray
# host trayer at hand. Without Xvfb or trayer it says so and ends with 77, which ctest
# reports as skipped.
set -eu
program=$1
for tool in Xvfb trayer; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/install-deps installs it); the tray is tested offscreen only"
        exit 77
    fi
done

dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
i=0
while [ ! -s "$dir/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then
        echo "Xvfb did not start:"
        cat "$dir/xvfb.log"
        exit 1
    fi
    sleep 0.1
done

# No session bus: the tray is the X one the host offers, not a desktop service.
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY=":$(cat "$dir/display")" QT_QPA_PLATFORM=xcb \
    ZQ_TRAY_HOST="$(command -v trayer)" TAVIMORA_HOME="$dir/home" "$program"
