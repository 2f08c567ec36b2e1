#!/usr/bin/env bash
# Takes pictures of the windows for a person to look at: every page of both archives, each alert
# and each settings tab, in light and dark, on a virtual X display (Xvfb) with a throw-away home
# and a test store with the seed data. Usage: bash scripts/screens.sh [folder] (default /tmp/pelvanor-screens);
# APP_ACCENT picks the accent palette (e.g. APP_ACCENT=yellow bash scripts/screens.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="${1:-/tmp/pelvanor-screens}"

bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" >/dev/null

source "$here/scripts/sandbox.sh" screens
# No session bus: nothing may start one (or a keyring prompt) on the virtual display.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
export APP_STORE="$sandbox/screens.store" APP_SEED=1 QT_QPA_PLATFORM=xcb

rm -rf "$out"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$build/tests/Pelvanor/UI/PelvanorScreens" "$out"
echo "pictures in $out"
