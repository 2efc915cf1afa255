#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them as a
# distribution would: lintian must report no error in any of them, the
# AppStream metadata in the window's must validate, the tool's must not
# depend on Qt or anything graphical, and each must install its files (the
# file managers' menus among them) and purge every one of them again, alone
# and all three together. They are installed into scratch roots with a
# database of their own, never into this system. Each result is printed on a
# line that starts with "check-package:".
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh" --packages-only lintian appstream
"$root/scripts/package.sh"

say() { echo "check-package: $*"; }
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# The packages, by name, and files each must put in place (a file that moved
# to another package would still leave every package's own list complete).
declare -A debs
for deb in "$root"/build/package/*.deb; do
  debs[$(dpkg-deb -f "$deb" Package)]=$deb
done
declare -A keyFiles=(
  [tandemvale-cli]="usr/bin/tandemvale-cli usr/share/man/man1/tandemvale-cli.1.gz
    usr/share/bash-completion/completions/tandemvale-cli"
  [tandemvale]="usr/bin/tandemvale usr/share/man/man1/tandemvale.1.gz
    usr/share/applications/org.orvelle.Tandemvale.desktop
    usr/share/metainfo/org.orvelle.Tandemvale.metainfo.xml
    usr/share/mime/packages/tandemvale-aes.xml
    usr/share/nemo/actions/orvelle-tandemvale-encrypt.nemo_action
    usr/share/nemo/actions/orvelle-tandemvale-decrypt.nemo_action
    usr/share/kio/servicemenus/orvelle-tandemvale-encrypt.desktop
    usr/share/kio/servicemenus/orvelle-tandemvale-decrypt.desktop
    usr/share/Thunar/sendto/orvelle-tandemvale-encrypt.desktop
    usr/share/Thunar/sendto/orvelle-tandemvale-decrypt.desktop"
  [tandemvale-nautilus]="usr/share/nautilus-python/extensions/orvelle_tandemvale.py"
)
for name in "${!keyFiles[@]}"; do
  [[ -n ${debs[$name]:-} ]] || fail "package.sh wrote no package $name"
done
((${#debs[@]} == ${#keyFiles[@]})) || fail "package.sh wrote other packages too: ${!debs[*]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for name in tandemvale-cli tandemvale tandemvale-nautilus; do
  deb=${debs[$name]}
  report=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>&1) || status=$?
  # Its note about running as root (as CI does) is no finding.
  findings=$(grep -v 'running with root privileges' <<<"$report" || true)
  say "lintian $(basename "$deb"): ${findings:-no errors or warnings}"
done
((status == 0)) || fail "lintian found errors in the packages"

dpkg-deb -x "${debs[tandemvale]}" "$scratch/window"
for metainfo in "$scratch"/window/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate failed on $(basename "$metainfo")"; }
  # Its verdict starts with a check mark, which a terminal without a UTF-8
  # locale shows as "?".
  say "appstream $(basename "$metainfo"): $(tail -n 1 "$scratch/appstream.log" | sed 's/^[^[:alnum:]]*//')"
done

# A server installs the tool without a display: nothing of Qt, X, Wayland,
# OpenGL, GTK or Python may come with it.
cliDepends=$(dpkg-deb -f "${debs[tandemvale-cli]}" Depends)
if grep -Eiq 'qt|libx|xcb|wayland|libgl|libegl|gtk|python|dbus' <<<"$cliDepends"; then
  fail "tandemvale-cli depends on more than a tool needs: $cliDepends"
fi
say "tandemvale-cli depends on: $cliDepends"

# Installs the given packages into a fresh scratch root that holds nothing
# else (their dependencies are missing there, and nothing in it runs),
# checks that every file they hold is in place, purges them and checks that
# nothing is left.
install_and_purge() {
  local target=$scratch/root paths=() held=() files=() keys=() missing=() name path
  rm -rf "$target"
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
  touch "$target/var/lib/dpkg/status"
  local inRoot=(dpkg --root="$target" --log=/dev/null --force-depends --force-not-root)
  for name in "$@"; do
    paths+=("${debs[$name]}")
    mapfile -t -O "${#held[@]}" held < <(dpkg-deb --fsys-tarfile "${debs[$name]}" | tar -t | sed 's|^\./||; /^$/d')
    read -r -d '' -a keys <<<"${keyFiles[$name]}" || true
    files+=("${keys[@]}")
  done
  files+=("${held[@]}")
  local installLog
  # Quiet unless it fails: it lists every dependency it had to overlook.
  if ! installLog=$("${inRoot[@]}" --install "${paths[@]}" 2>&1); then
    echo "$installLog" >&2
    fail "dpkg could not install $*"
  fi
  for path in "${files[@]}"; do
    [[ -e $target/$path ]] || missing+=("$path")
  done
  ((${#missing[@]} == 0)) || fail "installing $* did not put in place: ${missing[*]}"
  "${inRoot[@]}" --purge "$@" >/dev/null
  local left
  left=$(cd "$target" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o ! -path ./var ! -path ./var/lib -print)
  [[ -z $left ]] || fail "purging $* left behind: $left"
  say "install and purge $*: $(printf '%s\n' "${held[@]}" | grep -vc '/$') files in place, none left"
}

for name in tandemvale-cli tandemvale tandemvale-nautilus; do
  install_and_purge "$name"
done
# Together they must not claim the same file.
install_and_purge tandemvale-cli tandemvale tandemvale-nautilus
