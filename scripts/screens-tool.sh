#!/usr/bin/env bash
# Runs one of the picture tools of tests/Pelvanor/UI offscreen in a throw-away home, writing its PNG
# files for a look by eye. Usage: scripts/screens-tool.sh <Tool> <default folder below build/screens> [folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
tool="$1"
out="$(realpath -m "${3:-$build/screens/$2}")"

bash "$here/scripts/build.sh" >/dev/null
cmake --build "$build" --target "$tool" >/dev/null

# A throw-away home: the pictures show "~" paths, and nothing of the user's is read or written.
source "$here/scripts/sandbox.sh" screens
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No session bus: the pictures never reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS

mkdir -p "$out"
"$build/tests/Pelvanor/UI/$tool" "$out"
