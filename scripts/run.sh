#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
exec "$root/build/bin/tandemvale" "$@"
