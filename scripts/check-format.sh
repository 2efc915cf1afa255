#!/usr/bin/env bash
# Fails when a tracked C++ file departs from .clang-format, naming each one.
# Fix them with: cmake --build build --target format (or clang-format -i FILE).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  # The build's packages and clang-format, without building anything.
  "$root/scripts/bootstrap.sh" --packages-only clang-format
  format=$(command -v clang-format)
fi
# Tracked files and new ones not yet added, so that a check before a commit
# sees what the commit will hold. A copy without git's history (a release
# tarball, or no git installed) has every file it holds checked instead.
folders=(ext src tests bench fuzz)
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t listed < <(git ls-files --cached --others --exclude-standard -- "${folders[@]}" | grep -E '\.(cpp|h)$')
else
  mapfile -t listed < <(find "${folders[@]}" -type f | grep -E '\.(cpp|h)$' | sort)
fi
files=()
for file in "${listed[@]}"; do
  if [ -f "$file" ]; then files+=("$file"); fi  # not one deleted but still in the index
done
# With no file named, clang-format would read standard input instead.
if ((${#files[@]} == 0)); then
  echo "check-format: found no C++ files to check in $root" >&2
  exit 1
fi
if ! "$format" --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above depart from .clang-format" >&2
  exit 1
fi
echo "check-format: ${#files[@]} C++ files follow .clang-format"
