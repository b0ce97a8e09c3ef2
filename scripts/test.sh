#!/usr/bin/env bash
# Installs what is needed, builds both configurations (plain, and with ASan/UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
status=0

echo "== format"
scripts/format-check.sh || status=1

# Bounded fuzzing (libFuzzer needs clang): the archive and the typed-value readers, the frame
# parser, replies decoded into live model objects, the inspector file reader, the application
# script and configuration file readers, and the network definition file's link objects; 60 s each.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
  for target in types_fuzz frame_fuzz replies_fuzz inspectorfile_fuzz scp_fuzz cfg_fuzz netfile_fuzz; do
    echo "== fuzz ($target, 60 s)"
    cmake --build build-fuzz --target "$target" >/dev/null
    if build-fuzz/tests/fuzz/$target -max_total_time=60 -rss_limit_mb=2048 > build-fuzz/$target.log 2>&1; then
      tail -n 1 build-fuzz/$target.log
    else
      tail -n 40 build-fuzz/$target.log; status=1
    fi
  done
fi
for kind in release asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== tests ($kind)"
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
done
exit $status
