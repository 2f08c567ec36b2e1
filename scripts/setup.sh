#!/usr/bin/env bash
# Installs every Debian package Pelvanor and its tests need. Quick when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n
  qcoro-qt6-dev
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libtag1-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 libsecret-tools
  libcurl4-openssl-dev nginx-light curl bc time
  adwaita-icon-theme libqt6svg6
  xvfb libxcb1-dev
  btrfs-progs xfsprogs
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
