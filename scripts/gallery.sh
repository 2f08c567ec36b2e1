#!/usr/bin/env bash
# Makes the program's own gallery: the snapshot run photographs every page and prepared situation
# in light and dark, each picture with its layout file, on a test store filled with the seed data.
# Headless (the offscreen platform on a 1600×1000 screen, so sheets sit centred over the window),
# with a throw-away home. Usage: bash scripts/gallery.sh [folder] (default build/gallery);
# APP_SNAPSHOT_PAGES picks pages (e.g. "library,settings"), APP_ACCENT the accent palette,
# APP_GRID=1 draws the 8-point grid over the main window.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$build/gallery}")"

bash "$here/scripts/build.sh" >/dev/null

source "$here/scripts/sandbox.sh" gallery
cat >"$sandbox/screen.json" <<'JSON'
{"screens": [{"name": "Gallery", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$sandbox/screen.json"
# No session bus: nothing reaches a keyring or the desktop.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
export APP_STORE="$sandbox/gallery.store" APP_SEED=1 APP_SNAPSHOT="$out"
unset APP_SNAPSHOT_PACE

# Pictures of an earlier run go; nothing else in the folder is touched.
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*-layout.json
status=0
"$build/src/Pelvanor/app/pelvanor" 2> "$sandbox/stderr" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$sandbox/stderr" >&2
  echo "the gallery is incomplete (status $status)" >&2
  exit "$status"
fi
echo "pictures in $out"
