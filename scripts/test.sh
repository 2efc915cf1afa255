#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the suite,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# Debian package through lintian and AppStream's validator, and each fuzz
# target for FUZZ_SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

echo "Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" --parallel "$(nproc)"
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" -E '^gui_'
# Qt's offscreen platform keeps its screen objects until the process ends,
# which LeakSanitizer reports as leaks; the window's tests run without leak
# checks, everything else with them.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" -R '^gui_'

"$root/scripts/check-package.sh"

"$root/scripts/fuzz.sh"
