#!/usr/bin/env bash
# Renders the downloads screen light and dark (the seed store on both pages, running downloads,
# the batch summary, a cover from the file, the filing sheet) to PNG files for a look by eye.
# Usage: scripts/screens-downloads.sh [output folder, default build/screens/downloads]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$build/screens/downloads}")"

bash "$here/scripts/build.sh" >/dev/null
cmake --build "$build" --target DownloadScreens >/dev/null

# A throw-away home: the pictures show "~" paths, and nothing of the user's is read or written.
source "$here/scripts/sandbox.sh" screens
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No session bus: the pictures never reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS

mkdir -p "$out"
"$build/tests/Pelvanor/UI/DownloadScreens" "$out"
