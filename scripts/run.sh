#!/usr/bin/env bash
# Starts Pelvanor: installs what is missing (setup.sh), builds what changed, then runs the program
# with the arguments and environment given, e.g.
#   bash scripts/run.sh
#   APP_STORE=/tmp/t.store APP_SEED=1 bash scripts/run.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELVANOR_BUILD_DIR:-$here/build}"

bash "$here/scripts/setup.sh"
# Quiet unless something goes wrong: the build's output then shows.
if ! log="$(bash "$here/scripts/build.sh" 2>&1)"; then
  printf '%s\n' "$log" >&2
  exit 1
fi
exec "$build/src/Pelvanor/app/pelvanor" "$@"
