#!/usr/bin/env bash
# Takes the pictures of the film list and detail into the given folder (default /tmp/film-screens),
# in light and dark, on a test store with the seed films and a throw-away home.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"
out="${1:-/tmp/film-screens}"
shift || true
cmake --build "$build" --target FilmScreens >/dev/null

sandbox="$(mktemp -d /tmp/film-screens-home.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" \
       XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$build/tests/Pelvanor/UI/FilmScreens" "$out" "$@"
