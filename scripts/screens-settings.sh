#!/usr/bin/env bash
# Renders the settings window (every tab light and dark, the token page's states, each accent
# palette) and the sorting sheet with 1, 3 and 7 films, to PNG files for a look by eye.
# Usage: scripts/screens-settings.sh [output folder, default build/screens/settings]
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/screens-tool.sh" SettingsScreens settings "$@"
