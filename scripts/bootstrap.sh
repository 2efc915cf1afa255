#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, skipping those already
# present, then configures and builds.
#
#   bootstrap.sh [--window | --packages-only] [PACKAGE...]
#
#   --window         only what the window needs; builds only the window, into
#                    build-window/ (no test framework, no packaging tools)
#   --packages-only  everything the tests, the package and the fuzzers need,
#                    and nothing built
#   (neither)        everything, and builds every program and test into build/
#
# Further PACKAGEs are installed as well. Installing needs root, or sudo for
# a user who may use it; without either the script names what is missing
# and the command to run as root.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/heartbeat.sh"
purpose=all
case ${1:-} in
--window) purpose=window; shift ;;
--packages-only) purpose=packages; shift ;;
esac

# test.sh installs everything once, up front; the scripts it calls then
# skip their own check.
if [ "$purpose" = packages ] && [ "${TANDEMVALE_PACKAGES_READY:-}" = 1 ]; then
  exit 0
fi

windowPackages=(g++ make cmake pkg-config qtbase5-dev qtbase5-dev-tools libssl-dev)
testPackages=(
  googletest libgtest-dev
  clang libclang-rt-14-dev clang-format
  desktop-file-utils shared-mime-info libxml2-utils dbus-daemon
  appstream lintian dpkg-dev file
  # The window's second toolkit, and the right-click menus' tests.
  qt6-base-dev qt6-base-dev-tools python3-gi gir1.2-nautilus-4.0
  # The window driven through the accessibility bus on a virtual display.
  xvfb dbus-bin at-spi2-core python3-pyatspi
)
packages=("${windowPackages[@]}")
if [ "$purpose" != window ]; then packages+=("${testPackages[@]}"); fi
packages+=("$@")

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

packages_done() {  # packages_done LOG: how far apt has got
  echo "$(grep -c '^Unpacking ' "$1") packages unpacked, $(grep -c '^Setting up ' "$1") set up"
}

# install_missing [sudo -n]: apt-get update and install of the missing
# packages. On a bare system this takes minutes, so apt's output goes to a
# log and a line of progress is printed every HEARTBEAT_SECONDS (default 30);
# a failure shows the log's end. sudo, if used, has been checked already and
# must not ask again from behind the progress lines.
install_missing() {
  local log="$root/build-logs/packages.log" started=$SECONDS status=0
  mkdir -p "$root/build-logs"
  {
    "$@" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "$@" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >"$log" 2>&1 &
  local apt=$!
  beat "$started" "$apt" packages_done "$log"
  wait "$apt" || status=$?
  if ((status)); then
    tail -n 40 "$log" >&2
    echo "bootstrap: installing the packages failed (exit $status); apt's whole output: $log" >&2
    exit 1
  fi
  echo "   installed in $((SECONDS - started)) s"
}

if ((${#missing[@]})); then
  asRoot=() why=
  if [ "$(id -u)" -ne 0 ]; then
    # Someone who may not use sudo would otherwise see only sudo's own
    # errors. At a terminal sudo may ask the password first; without one
    # it must work without asking.
    if ! command -v sudo >/dev/null; then
      why="there is no sudo"
    elif [ -t 0 ] && ! sudo -v; then
      why="sudo may not be used here"
    elif [ ! -t 0 ] && ! sudo -n true 2>/dev/null; then
      why="sudo may not be used here without a password prompt"
    fi
    if [ -n "${why:-}" ]; then
      echo "bootstrap: these Debian packages are missing: ${missing[*]}" >&2
      echo "bootstrap: installing them needs root, and $why. As root, run:" >&2
      echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      echo "bootstrap: then run this script again." >&2
      exit 1
    fi
    asRoot=(sudo -n)
  fi
  echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  install_missing "${asRoot[@]}"
fi

case $purpose in
packages) exit 0 ;;
window)
  cmake -S "$root" -B "$root/build-window" -DCMAKE_BUILD_TYPE=Release -DTANDEMVALE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build-window" --parallel "$(nproc)" --target tandemvale
  ;;
all)
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --parallel "$(nproc)"
  ;;
esac
