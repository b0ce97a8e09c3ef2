#!/usr/bin/env bash
# Checks that every tracked C++ source and header follows .clang-format; lists the files that do not.
# Exits 0 when all follow it. Needs clang-format 14 or later ($CLANG_FORMAT picks another binary).
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
git ls-files -z -- '*.h' '*.cpp' | xargs -0 -r -n 50 -P "$(nproc)" "$format" --dry-run --Werror --style=file
