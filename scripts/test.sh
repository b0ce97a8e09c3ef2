#!/usr/bin/env bash
# Installs what is needed, builds both configurations (plain, and with ASan/UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
status=0

# Bounded fuzzing of the archive and the typed-value readers (libFuzzer needs clang).
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz (archive and typed values, 60 s)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
  cmake --build build-fuzz --target types_fuzz >/dev/null
  if build-fuzz/tests/fuzz/types_fuzz -max_total_time=60 -rss_limit_mb=2048 > build-fuzz/fuzz.log 2>&1; then
    tail -n 1 build-fuzz/fuzz.log
  else
    tail -n 40 build-fuzz/fuzz.log; status=1
  fi
  cmake --build build-fuzz --target inspectorfile_fuzz >/dev/null && build-fuzz/tests/fuzz/inspectorfile_fuzz -max_total_time=60 -rss_limit_mb=2048 > build-fuzz/ifuzz.log 2>&1 && tail -n 1 build-fuzz/ifuzz.log || { tail -n 40 build-fuzz/ifuzz.log; status=1; }
fi
for kind in release asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== tests ($kind)"
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
done
exit $status
