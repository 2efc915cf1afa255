#!/usr/bin/env bash
# Runs the window on a virtual display with a private session bus and the
# desktop accessibility bus, and drives it with bus_client.py as a screen
# reader would, once for each build given.
#
#   run-bus-test.sh TANDEMVALE...          the checks, on every build given
#   run-bus-test.sh --dump TANDEMVALE...   prints each build's accessible tree
#   run-bus-test.sh --if-it-joins TANDEMVALE ...
#                                          a window that never joins is skipped
#
# Where no display server can start, says so on one line and succeeds: there
# is nothing to drive the window on.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter, which has pyatspi and gi, whatever python3 is first
# in PATH.
python=/usr/bin/python3

mode=()
if [[ ${1:-} == --dump ]]; then
  mode=(--dump)
  shift
fi
# --if-it-joins PROGRAM: a PROGRAM whose window never joins the bus is
# reported as skipped, not failed (Qt 5.15 joins only some of the time).
if (($# == 0)); then
  sed -n '2,11p' "$0" >&2
  exit 2
fi

work=$(mktemp -d)
xvfb=
cleanup() {
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes its display number once it accepts clients.
display=
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    if [[ -s $work/display ]] || ! kill -0 "$xvfb" 2>/dev/null; then break; fi
    sleep 0.1
  done
  display=$(tr -d '\n' <"$work/display")
fi
if [[ -z $display ]]; then
  echo "skipped: no display server could start ($(tail -n 1 "$work/xvfb.log" 2>/dev/null || echo 'no Xvfb'))"
  exit 0
fi
export DISPLAY=:$display

# The session inside dbus-run-session: the client starts the window, and
# the accessibility bus after it.
session='"$@"'
status=0
optional=()
for program in "$@"; do
  if [[ $program == --if-it-joins ]]; then
    optional=(--if-it-joins)
    continue
  fi
  echo "== $program"
  program=$(realpath "$program")
  if ! dbus-run-session -- bash -c "$session" session "$python" "$here/bus_client.py" "${mode[@]}" \
    "${optional[@]}" "$program"; then
    status=1
  fi
  optional=()
done
exit $status
