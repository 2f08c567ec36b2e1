#!/usr/bin/env bash
# Renders the downloads screen light and dark (the seed store on both pages, running downloads,
# the batch summary, a cover from the file, the filing sheet) to PNG files for a look by eye.
# Usage: scripts/screens-downloads.sh [output folder, default build/screens/downloads]
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/screens-tool.sh" DownloadScreens downloads "$@"
