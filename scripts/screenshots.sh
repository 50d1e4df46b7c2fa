#!/usr/bin/env bash
# Makes the AppStream screenshots from the running windows, in the network lab under Xvfb with
# lab addresses only: packaging/screenshots/{main-window,watch-route,monitor}.png. With --dark
# it also saves every window under a dark palette (NAME-dark.png) into build/screenshots/, to
# look at. Needs root (the lab) and xvfb (scripts/setup.sh installs it).
#   scripts/screenshots.sh [--dark]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SONDREL_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DSONDREL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target sondrel_window_screenshots -j2
program=$build/tests/screenshots/sondrel_window_screenshots
shots=$build/screenshots
mkdir -p "$shots"

# A fixed screen, font and style: the pictures do not depend on the desktop they are made on.
run() {
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_SCALE_FACTOR=1 \
        "$root/tests/lab/run-in-lab.sh" -- \
        xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
        "$program" "$shots" "$@"
}
run
for name in main-window watch-route monitor; do
    install -m 644 "$shots/$name.png" "$root/packaging/screenshots/$name.png"
done
if [ "${1:-}" = --dark ]; then
    run --dark
fi
ls -l "$root/packaging/screenshots" "$shots"
