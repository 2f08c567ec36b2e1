#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the desktop entry there with the desktop's own
# validator: no error, no warning, no hint. Usage: desktop-entry.sh <build folder>
set -euo pipefail
build="$1"
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (desktop-file-utils)"; exit 1; }
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/de.vorlathe.pelvanor.desktop"
[ -f "$entry" ] || { echo "no desktop entry at $entry"; exit 1; }
said="$(desktop-file-validate "$entry" 2>&1)" || { echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
# What the entry names is installed beside it.
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
icon_name="$(sed -n 's/^Icon=//p' "$entry")"
[ -x "$prefix/bin/$exec_name" ] || { echo "Exec=$exec_name is not installed in bin/"; exit 1; }
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || { echo "Icon=$icon_name is not installed"; exit 1; }
