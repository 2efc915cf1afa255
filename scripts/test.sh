#!/usr/bin/env bash
# Installs everything the checks need (once, up front), then runs them in
# phases, each announced with its time, and ends on one summary line:
#   1. the formatting check
#   2. the build and the whole suite, headless (on Qt 5, the package's toolkit)
#   3. the window and its tests built on Qt 6, then the windows of both
#      toolkits driven through the desktop accessibility bus
#   4. the suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   5. the engine's and the tool's tests under ThreadSanitizer
#   6. the Debian packages through lintian, AppStream's validator, and an
#      install and purge of each (their results shown on screen)
#   7. each fuzz target for FUZZ_SECONDS (default 60)
#
#   test.sh           every phase (what CI runs)
#   test.sh --quick   phases 1 and 2 only: the suite, for a developer's loop
#
# Build and test output goes to build-logs/; every HEARTBEAT_SECONDS (default
# 30) a running phase prints a line of its progress (what it builds, or how
# many tests are done); a failing phase shows its log's end and stops the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=false
if [[ ${1:-} == --quick ]]; then quick=true; fi
logs="$root/build-logs"
mkdir -p "$logs"
started=$SECONDS
done=()
source "$root/scripts/heartbeat.sh"

progress() {  # progress LOG: the log's latest sign of progress, in one short line
  local line
  line=$(tail -n 400 "$1" | grep -aE '^\[ *[0-9]+%\]|^ *[0-9]+/[0-9]+ Test +#|^Fuzzing ' | tail -n 1 || true)
  if [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test ]]; then
    echo "${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests done"
  elif [[ -n $line ]]; then
    sed -E 's| [^ ]*/([^/ ]+)$| \1|' <<<"$line"  # a file's name without its folders
  else
    tail -n 1 "$1" | cut -c 1-100
  fi
}


running=() # name, log, start and heartbeat of the phase that is running
ended() {
  local status=$?
  if ((${#running[@]})); then
    kill "${running[3]}" 2>/dev/null || true
    if ((status)); then
      tail -n 80 "${running[1]}" >&2
      echo "test.sh: ${running[0]} FAILED after $((SECONDS - running[2])) s (whole log: ${running[1]})" >&2
    fi
  fi
}
trap ended EXIT

phase() {  # phase NAME COMMAND...: runs COMMAND with its output in the log
  local name=$1 log="$logs/$1.log" start=$SECONDS
  shift
  echo "== $name: $*"
  : >"$log"
  beat "$start" $$ progress "$log" &
  running=("$name" "$log" "$start" $!)
  # Not in a condition, so that errexit holds inside COMMAND too: a failing
  # step ends the run at once, and ended() shows the log.
  "$@" >"$log" 2>&1
  kill "${running[3]}" 2>/dev/null || true
  running=()
  grep -hE '^(100% tests passed|[0-9]+% tests passed|check-format:|check-package:|Done [0-9]+ runs)' "$log" \
    | sed 's/^/   /' || true
  echo "   $name passed in $((SECONDS - start)) s"
  done+=("$name")
}

echo "== packages: installing what is missing (needs root or sudo)"
"$root/scripts/bootstrap.sh" --packages-only
export TANDEMVALE_PACKAGES_READY=1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

phase format bash -c '"$1/check-format.sh" && "$1/check-layers.sh"' format "$root/scripts"

build_suite() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$root/build" --parallel "$jobs"
  ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"
}
phase suite build_suite

if ! $quick; then
  qt6_window() {
    # Only the window, the engine under it and the window's tests are built again.
    cmake -S "$root" -B "$root/build-qt6" -DCMAKE_BUILD_TYPE=Release -DTANDEMVALE_QT=6
    cmake --build "$root/build-qt6" --parallel "$jobs" --target gui_tests
    ctest --test-dir "$root/build-qt6" --output-on-failure --parallel "$jobs" -R '^gui_'
  }
  phase qt6-window qt6_window

  # Qt 6 must pass. Qt 5.15's window joins the bus only some of the time
  # (its bridge can register before its bus connection is up, and never
  # again); when it does, it must pass too. Its names are also checked
  # without the bus, by gui_test_form.
  phase accessibility "$root/tests/accessibility/run-bus-test.sh" \
    --if-it-joins "$root/build/bin/tandemvale" "$root/build-qt6/bin/tandemvale"
  grep -h '^skipped:' "$logs/accessibility.log" | sed 's/^/   /' || true

  sanitized_suite() {
    cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_SANITIZE=ON
    cmake --build "$root/build-asan" --parallel "$jobs"
    ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" -E '^gui_'
    # Qt's offscreen platform keeps its screen objects until the process
    # ends, which LeakSanitizer reports as leaks; the window's tests run
    # without leak checks, everything else with them.
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" -R '^gui_'
  }
  phase address-sanitizer sanitized_suite

  thread_sanitized_suite() {
    # Only the engine's pipeline and the tool run threads; the window, the
    # benchmark and the packaging are left out to keep the run short.
    cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_SANITIZE=thread \
      -DTANDEMVALE_BUILD_GUI=OFF
    cmake --build "$root/build-tsan" --parallel "$jobs" --target vendrillon_tests tandemvale_cli_tests
    # The damage tables and the writeback test take minutes under
    # ThreadSanitizer and show nothing of the threads that the pipeline's own
    # tests do not.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" -L '^(engine|tool)$' \
      -E '^(evp\.)?(Damage|AnyVersionDamage|Writeback)\.'
  }
  phase thread-sanitizer thread_sanitized_suite

  phase package "$root/scripts/check-package.sh"
  phase fuzz "$root/scripts/fuzz.sh"
fi

elapsed=$((SECONDS - started))
echo "test.sh: all passed (${done[*]}) in $((elapsed / 60)) min $((elapsed % 60)) s"
