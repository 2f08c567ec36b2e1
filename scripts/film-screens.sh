#!/usr/bin/env bash
# Takes pictures of the film list and the film detail in the main window for a person to look at:
# every empty state, 10,000 films with their context menus, a film with and without poster, a series
# episode, an Internet Archive film and several films, in light and dark, on test stores in /tmp
# with the seed films and a scripted catalogue, and a throw-away home.
# Usage: bash scripts/film-screens.sh [folder] [light|dark ...] (default /tmp/film-screens, both).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="${1:-/tmp/film-screens}"
shift || true
cmake --build "$build" --target FilmScreens >/dev/null

source "$here/scripts/sandbox.sh" film-screens
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-bus"
unset DISPLAY
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$build/tests/Pelvanor/UI/FilmScreens" "$out" "$@"
