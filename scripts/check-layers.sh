#!/usr/bin/env bash
# Prints which of the engine's folders includes which, read from the
# #include lines, and fails on an include that goes up the layers below or
# sideways between two folders of one layer: either would let the folders
# grow into a cycle again. The package's headers (include/) come first; a
# folder may include only folders of a layer before its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root/ext/Vendrillon"

layers=(
  "include"            # the package's headers: the interfaces and texts
  "io stitched"        # streams, read-ahead, safe output; the AES-NI + SHA-NI kernel
  "crypto"             # OpenSSL's owners, key derivation, the chains, random
  "format parallel"    # the layouts and headers; the stage runner and the pipeline
  "operations"         # encryption, decryption, salvage, re-encryption, files
)
declare -A layer
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do layer[$folder]=$i; done
done

# "folder included" per include of the engine's own headers, once each.
edges=$(grep -rHo --include='*.h' --include='*.cpp' '^#include "Vendrillon/[^"]*"' . \
  | sed -E 's|^\./([^/]+)/.*#include "Vendrillon/([^"]*)"$|\1 \2|' \
  | awk '{ n = split($2, part, "/"); print $1, (n > 1 ? part[1] : "include") }' \
  | sort -u)

status=0
for folder in include io stitched crypto format parallel operations; do
  below=$(awk -v f="$folder" '$1 == f && $2 != f { printf " %s", $2 }' <<<"$edges")
  echo "${folder}:${below:- (nothing)}"
done
while read -r from to; do
  [ "$from" = "$to" ] && continue
  if [ -z "${layer[$from]+set}" ] || [ -z "${layer[$to]+set}" ]; then
    echo "check-layers: $from or $to is in no layer: add it to scripts/check-layers.sh" >&2
    status=1
  elif [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
    echo "check-layers: $from/ includes $to/, which is not below it:" >&2
    grep -rn --include='*.h' --include='*.cpp' "^#include \"Vendrillon/$to/" "$from" >&2 || true
    status=1
  fi
done <<<"$edges"
if [ "$status" -eq 0 ]; then echo "check-layers: every include goes down the layers"; fi
exit "$status"
