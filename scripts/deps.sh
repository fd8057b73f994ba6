#!/usr/bin/env bash
# Installs whatever build and test dependencies are missing (Debian).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libjpeg-dev
  googletest libgtest-dev libgmock-dev
  iproute2 util-linux
  xvfb xauth x11-utils imagemagick
  fonts-dejavu-core fonts-wqy-zenhei
  clang-format
  clang libclang-rt-14-dev
  librsvg2-bin
  dpkg-dev file lintian desktop-file-utils appstream bash-completion
  ansible-core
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

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
