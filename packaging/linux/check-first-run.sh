#!/usr/bin/env bash
# What a newcomer meets first, on machines that cannot do what the README's
# commands need: run.sh without a display must stop before it builds
# anything and say what to do, bootstrap.sh for a user whose sudo does not
# work must name the missing packages and the command to run as root, and
# its minutes of installing must show progress, and apt's words on failure;
# the format check must work in a copy that git does not know.
# Each script runs from a scratch copy of the project's scripts/ with
# stand-ins on PATH, so nothing is installed or built.
#
#   check-first-run.sh SCRIPTS_DIR (run-without-display | bootstrap-without-sudo | bootstrap-install |
#                                   format-without-git)
set -euo pipefail
scripts=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/project/scripts" "$scratch/bin"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect CASE STATUS PATTERN...: the last run ended with STATUS and printed
# every PATTERN (extended regular expressions).
expect() {
  local name=$1 status=$2 pattern
  shift 2
  [[ $ranStatus == "$status" ]] || fail "$name: exit status $ranStatus, expected $status; it printed:
$ranOutput"
  for pattern in "$@"; do
    grep -Eq -- "$pattern" <<<"$ranOutput" || fail "$name: missing /$pattern/ in:
$ranOutput"
  done
}

run() {  # run ENV... -- COMMAND...: ranStatus and ranOutput of COMMAND
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  ranStatus=0
  ranOutput=$(env -i HOME="$scratch" PATH="$scratch/bin:/usr/bin:/bin" "${env[@]}" "$@" 2>&1 </dev/null) \
    || ranStatus=$?
}

run_without_display() {
  cp "$scripts/run.sh" "$scratch/project/scripts/"
  # bootstrap.sh stands in for the build: it leaves a mark and a window
  # that only says it started.
  cat >"$scratch/project/scripts/bootstrap.sh" <<EOF
#!/bin/sh
touch "$scratch/built"
mkdir -p "$scratch/project/build-window/bin"
printf '#!/bin/sh\necho "window started with \$*"\n' >"$scratch/project/build-window/bin/tandemvale"
chmod +x "$scratch/project/build-window/bin/tandemvale"
EOF
  chmod +x "$scratch/project/scripts/bootstrap.sh"
  local runSh=$scratch/project/scripts/run.sh

  local -a noDisplay=(
    "none:"
    "empty DISPLAY:DISPLAY="
    "a platform that needs a display:QT_QPA_PLATFORM=xcb"
  )
  local row name setting
  for row in "${noDisplay[@]}"; do
    name=${row%%:*} setting=${row#*:}
    rm -f "$scratch/built"
    run ${setting:+"$setting"} -- "$runSh" -e file
    expect "no display ($name)" 1 'no display' 'desktop session' 'cmake --build build-window'
    [[ ! -e $scratch/built ]] || fail "no display ($name): it built before it stopped"
  done

  local -a display=("DISPLAY=:0" "WAYLAND_DISPLAY=wayland-0" "QT_QPA_PLATFORM=offscreen")
  for setting in "${display[@]}"; do
    rm -f "$scratch/built"
    run "$setting" -- "$runSh" -e file
    expect "$setting" 0 'window started with -e file'
    [[ -e $scratch/built ]] || fail "$setting: it started the window without building it"
  done
}

bootstrap_without_sudo() {
  cp "$scripts/bootstrap.sh" "$scripts/heartbeat.sh" "$scratch/project/scripts/"
  # A user (not root) whose sudo refuses, as it does without a terminal to
  # ask the password on, or for someone not in sudoers; apt-get leaves a
  # mark if anything reaches it.
  printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id "$@"\n' >"$scratch/bin/id"
  printf '#!/bin/sh\necho "sudo: a terminal is required to read the password" >&2\nexit 1\n' >"$scratch/bin/sudo"
  printf '#!/bin/sh\ntouch "%s/apt-ran"\n' "$scratch" >"$scratch/bin/apt-get"
  chmod +x "$scratch/bin/id" "$scratch/bin/sudo" "$scratch/bin/apt-get"
  local missing=tandemvale-no-such-package

  run -- "$scratch/project/scripts/bootstrap.sh" --packages-only "$missing"
  expect "sudo refuses" 1 "missing: .*$missing" 'needs root' \
    "apt-get update && apt-get install --no-install-recommends .*$missing"
  [[ ! -e $scratch/apt-ran ]] || fail "sudo refuses: apt-get ran anyway"

  # A sudo that works is used, never asked to prompt, and the message stays away.
  printf '#!/bin/sh\n[ "$1" = -n ] || exit 9\nshift\nexec "$@"\n' >"$scratch/bin/sudo"
  run -- "$scratch/project/scripts/bootstrap.sh" --packages-only "$missing"
  expect "sudo works" 0
  [[ -e $scratch/apt-ran ]] || fail "sudo works: apt-get did not run"
}

# Installing takes minutes on a bare system: bootstrap.sh must show progress
# while apt works, and apt's own words when it fails.
bootstrap_install() {
  cp "$scripts/bootstrap.sh" "$scripts/heartbeat.sh" "$scratch/project/scripts/"
  local missing=tandemvale-no-such-package
  printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 && exit 0\nexec /usr/bin/id "$@"\n' >"$scratch/bin/id"
  chmod +x "$scratch/bin/id"
  cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
[ "$1" = update ] && exit 0
echo "Unpacking one (1.0) ..."
sleep 3
echo "Setting up one (1.0) ..."
EOF
  chmod +x "$scratch/bin/apt-get"
  run HEARTBEAT_SECONDS=1 -- "$scratch/project/scripts/bootstrap.sh" --packages-only "$missing"
  expect "slow install" 0 '^   \.\.\. 0 min [0-9] s: 1 packages unpacked, 0 set up$' '^   installed in [0-9]+ s$'

  printf '#!/bin/sh\necho "E: Unable to locate package %s" >&2\nexit 100\n' "$missing" >"$scratch/bin/apt-get"
  run -- "$scratch/project/scripts/bootstrap.sh" --packages-only "$missing"
  expect "failed install" 1 "E: Unable to locate package $missing" 'installing the packages failed \(exit 100\)'
}

# A copy without git (a release tarball) still has its files checked, and
# no file at all is an error: clang-format given no file would read
# standard input and pass.
format_without_git() {
  cp "$scripts/check-format.sh" "$scratch/project/scripts/"
  cp "$scripts/../.clang-format" "$scratch/project/"
  local project=$scratch/project
  mkdir -p "$project/src"
  printf 'Not C++, so never checked.\n' >"$project/src/notes.txt"

  run -- "$project/scripts/check-format.sh"
  expect "no C++ file" 1 'found no C\+\+ files'

  printf 'int main()\n{\n    return 0;\n}\n' >"$project/src/good.cpp"
  run -- "$project/scripts/check-format.sh"
  expect "a file that follows" 0 '1 C\+\+ files follow'

  printf 'int main(){return   0;}\n' >"$project/src/bad.cpp"
  run -- "$project/scripts/check-format.sh"
  expect "a file that departs" 1 'src/bad\.cpp' 'depart from \.clang-format'
}

case ${2:-} in
run-without-display) run_without_display ;;
bootstrap-without-sudo) bootstrap_without_sudo ;;
bootstrap-install) bootstrap_install ;;
format-without-git) format_without_git ;;
*)
  echo "usage: $0 SCRIPTS_DIR (run-without-display | bootstrap-without-sudo | bootstrap-install | format-without-git)" >&2
  exit 2
  ;;
esac
if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
