#!/usr/bin/env bash
# Checks every tracked C++ source and header against .clang-format (clang-format --dry-run --Werror)
# and lists the files that do not follow it; `clang-format --dry-run FILE` shows what it would change.
# Exits 0 when every file follows it. $CLANG_FORMAT picks another binary (14 or later).
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format-check: $format not found" >&2; exit 2; }
unformatted=$(git ls-files -z -- '*.h' '*.cpp' |
  xargs -0 -r -P "$(nproc)" -I{} sh -c '"$1" --dry-run --Werror --style=file "$2" 2>/dev/null || echo "$2"' _ "$format" {} |
  sort)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "format-check: $(echo "$unformatted" | wc -l) file(s) do not follow .clang-format" >&2
  exit 1
fi
echo "format-check: all files follow .clang-format"
