#!/usr/bin/env bash
# Installs what the window needs, builds only the window, and starts it with
# the given arguments (for example -e FILE or -d FILE). It needs a display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh" --window
exec "$root/build-window/bin/tandemvale" "$@"
