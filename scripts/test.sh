#!/usr/bin/env bash
# Installs what is needed, builds both configurations (plain, and with ASan/UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
status=0
for kind in release asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== tests ($kind)"
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
done
exit $status
