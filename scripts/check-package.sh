#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a
# distribution would: lintian must report no error, and the AppStream
# metadata inside it must validate. Installing it is left to people.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh" --packages-only lintian appstream
"$root/scripts/package.sh"

deb=$(ls "$root"/build/package/*.deb)
echo "lintian $(basename "$deb")"
status=0
report=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>&1) || status=$?
# Its note about running as root (as CI does) is no finding.
findings=$(grep -v 'running with root privileges' <<<"$report" || true)
echo "${findings:-no errors or warnings}"
if ((status)); then
  echo "lintian found errors in the package" >&2
  exit "$status"
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
