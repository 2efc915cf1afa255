#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present, then configures and builds everything into build/.
#
#   bootstrap.sh [--packages-only] [PACKAGE...]
#
# Further PACKAGEs are installed as well (the packaging scripts name their
# tools); --packages-only stops before the build.
set -euo pipefail
packagesOnly=false
if [[ ${1:-} == --packages-only ]]; then
  packagesOnly=true
  shift
fi

packages=(
  g++ make cmake pkg-config
  qtbase5-dev qtbase5-dev-tools
  qt6-base-dev qt6-base-dev-tools
  libssl-dev
  googletest libgtest-dev
  desktop-file-utils shared-mime-info libxml2-utils dbus-daemon
  clang libclang-rt-14-dev
  appstream
  python3-gi gir1.2-nautilus-4.0
  "$@"
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if $packagesOnly; then
  exit 0
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --parallel "$(nproc)"
