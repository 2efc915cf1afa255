#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the suite,
# the window's tests built on Qt 6, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine's and the tool's tests under
# ThreadSanitizer, the Debian package through lintian and AppStream's
# validator and an install and purge, and each fuzz target for FUZZ_SECONDS
# (default 60).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

echo "Qt 6 build (the window and its tests)"
# The suite above runs on Qt 5, the package's toolkit; the window builds on
# Qt 6 as well. Only the window, the engine under it and the window's tests
# are built again.
cmake -S "$root" -B "$root/build-qt6" -DCMAKE_BUILD_TYPE=Release -DTANDEMVALE_QT=6 >/dev/null
cmake --build "$root/build-qt6" --parallel "$(nproc)" --target gui_tests
ctest --test-dir "$root/build-qt6" --output-on-failure --parallel "$(nproc)" -R '^gui_'

echo "Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" --parallel "$(nproc)"
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" -E '^gui_'
# Qt's offscreen platform keeps its screen objects until the process ends,
# which LeakSanitizer reports as leaks; the window's tests run without leak
# checks, everything else with them.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" -R '^gui_'

echo "ThreadSanitizer build (the engine, the tool and their tests)"
# Only the engine's pipeline and the tool run threads; the window, the
# benchmark and the packaging are left out to keep the run short.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_SANITIZE=thread \
  -DTANDEMVALE_BUILD_GUI=OFF >/dev/null
cmake --build "$root/build-tsan" --parallel "$(nproc)" --target vendrillon_tests tandemvale_cli_tests
# The damage tables and the writeback test take minutes under ThreadSanitizer
# and show nothing of the threads that the pipeline's own tests do not.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$(nproc)" -L '^(engine|tool)$' \
  -E '^(evp\.)?(Damage|AnyVersionDamage|Writeback)\.'

"$root/scripts/check-package.sh"

"$root/scripts/fuzz.sh"
