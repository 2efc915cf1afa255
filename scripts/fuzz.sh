#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for
# FUZZ_SECONDS (default 60) from the seed corpus in fuzz/corpus. Fails on any
# finding; the input that caused it lands in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$root/build-fuzz"

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMVALE_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

mkdir -p "$build/findings"
for target in decrypt roundtrip stitched salvage header rekey; do
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  scratch="$build/corpus/$target"
  mkdir -p "$scratch"
  log="$build/findings/$target.log"
  echo "Fuzzing $target for $seconds s"
  if ! "$build/bin/vendrillon-fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$scratch" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "vendrillon-fuzz-$target found a fault; the input is in $build/findings" >&2
    exit 1
  fi
  grep -E "^(Done [0-9]+ runs|stat::number_of_executed_units)" "$log" || true
done
