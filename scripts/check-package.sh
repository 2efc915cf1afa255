#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a
# distribution would: lintian must report no error, the AppStream metadata
# inside it must validate, and it must install its files (the file
# managers' right-click menus among them) and purge every one of them again.
# It is installed into a scratch root with a database of its own, never into
# this system.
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

# The scratch root holds nothing else: the libraries the package depends on
# are missing there, and nothing in it runs.
scratch=$(mktemp -d)
trap 'rm -rf "$unpacked" "$scratch"' EXIT
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
inRoot=(dpkg --root="$scratch" --log=/dev/null --force-depends --force-not-root)
# Quiet unless it fails: it lists every dependency it had to overlook.
if ! installLog=$("${inRoot[@]}" --install "$deb" 2>&1); then
  echo "$installLog" >&2
  exit 1
fi

menus=(
  usr/share/nautilus-python/extensions/orvelle_tandemvale.py
  usr/share/nemo/actions/orvelle-tandemvale-encrypt.nemo_action
  usr/share/nemo/actions/orvelle-tandemvale-decrypt.nemo_action
  usr/share/kio/servicemenus/orvelle-tandemvale-encrypt.desktop
  usr/share/kio/servicemenus/orvelle-tandemvale-decrypt.desktop
  usr/share/Thunar/sendto/orvelle-tandemvale-encrypt.desktop
  usr/share/Thunar/sendto/orvelle-tandemvale-decrypt.desktop
)
missing=()
while read -r path; do
  [[ -e $scratch/$path ]] || missing+=("$path")
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d'; printf '%s\n' "${menus[@]}")
if ((${#missing[@]})); then
  printf 'the package did not install %s\n' "${missing[@]}" >&2
  exit 1
fi

"${inRoot[@]}" --purge tandemvale >/dev/null
left=$(cd "$scratch" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o ! -path ./var ! -path ./var/lib -print)
if [[ -n $left ]]; then
  printf 'purging the package left behind:\n%s\n' "$left" >&2
  exit 1
fi
echo "the package installs its $(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -vc '/$') files, the file managers' menus among them, and purges them"
