#!/usr/bin/env bash
# Renders the settings window (every tab light and dark, the token page's states, each accent
# palette) and, once built, the sorting sheet with 1, 3 and 7 films, to PNG files for a look by eye.
# Usage: scripts/screens-settings.sh [output folder, default build/screens/settings]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$build/screens/settings}")"

bash "$here/scripts/build.sh" >/dev/null
cmake --build "$build" --target SettingsScreens >/dev/null

# A throw-away home: the pictures show "~" paths, and nothing of the user's is read or written.
source "$here/scripts/sandbox.sh" screens
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No session bus: the pictures never reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS

mkdir -p "$out"
"$build/tests/Pelvanor/UI/SettingsScreens" "$out"
