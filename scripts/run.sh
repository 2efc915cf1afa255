#!/usr/bin/env bash
# Installs what the window needs, builds only the window (into
# build-window/bin/tandemvale), and starts it with the given arguments (for
# example -e FILE or -d FILE). It needs a display, so it looks for one
# before building anything: otherwise Qt would abort only after minutes of
# building.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Qt platforms that draw without a display server.
platform=${QT_QPA_PLATFORM:-}
case ${platform%%:*} in
offscreen | minimal | minimalegl | eglfs | linuxfb | vnc | vkkhrdisplay) hasDisplay=true ;;
*) [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && hasDisplay=true || hasDisplay=false ;;
esac
if ! $hasDisplay; then
  echo "run.sh: no display here (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot open." >&2
  echo "run.sh: start it from a terminal in a desktop session, or build it without starting it:" >&2
  echo "run.sh:   ./scripts/bootstrap.sh --window   (installs its packages and builds build-window/bin/tandemvale;" >&2
  echo "run.sh:   after that, cmake --build build-window builds it again)" >&2
  echo "run.sh: the command-line tool, tandemvale-cli, needs no display (see README.md)." >&2
  exit 1
fi

"$root/scripts/bootstrap.sh" --window
exec "$root/build-window/bin/tandemvale" "$@"
