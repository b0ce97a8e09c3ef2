#!/usr/bin/env bash
# Installs what is needed, builds both configurations (plain, and with ASan/UBSan) and runs every test,
# then the threaded layers once more under ThreadSanitizer.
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
# The threaded layers once more under ThreadSanitizer: the serial device and its worker, the
# window messages between threads and processes, the session broker.
echo "== tests (tsan: serial path, messages, session)"
tsan_tests=(comm_test serial_test serial_path_test win_test win_session_test session_test)
cmake -S . -B build-tsan -G Ninja -DQB_TSAN=ON >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}" >/dev/null
for t in "${tsan_tests[@]}"; do
  exe=$(find build-tsan/tests -name "$t" -type f -executable | head -n 1)
  if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$exe" --gtest_brief=1 > "build-tsan/$t.log" 2>&1; then
    tail -n 1 "build-tsan/$t.log"
  else
    echo "$t failed under TSan:"; tail -n 60 "build-tsan/$t.log"; status=1
  fi
done
exit $status
