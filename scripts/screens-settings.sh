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
sandbox="$(mktemp -d /tmp/pelvanor-screens.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" \
       XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No session bus: the pictures never reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS

mkdir -p "$out"
"$build/tests/Pelvanor/UI/SettingsScreens" "$out"
