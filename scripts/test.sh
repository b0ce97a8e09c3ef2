#!/usr/bin/env bash
# Installs what is needed, builds both configurations (plain, and with ASan/UBSan) and runs every test,
# then the threaded layers once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# Every stage runs even after one fails; the stages that failed are named again at the very end, so
# the tail of the log always says what went wrong.
failed=()
flaky=()
fail() { failed+=("$1"); }
# The tests CTest last saw fail in a build tree, on one line.
last_failed() { tr '\n' ' ' < "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true; }
# A CI machine may have little disk: there each stage's build tree goes once the stage is done.
done_with() { if [ "${CI:-}" = true ]; then rm -rf "$1"; fi; }

echo "== disk: $(df -h --output=avail . | tail -n 1 | tr -d ' ') free"
echo "== format"
scripts/format-check.sh || fail "format"

# Bounded fuzzing (libFuzzer needs clang): the archive and the typed-value readers, the frame
# parser, replies decoded into live model objects, the inspector file reader, the application
# script and configuration file readers, and the network definition file's link objects; 60 s each.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
  for target in types_fuzz frame_fuzz replies_fuzz inspectorfile_fuzz scp_fuzz cfg_fuzz netfile_fuzz; do
    echo "== fuzz ($target, 60 s)"
    if ! cmake --build build-fuzz --target "$target" > build-fuzz/build.log 2>&1; then
      tail -n 40 build-fuzz/build.log; fail "build (fuzz $target)"; continue
    fi
    if build-fuzz/tests/fuzz/$target -max_total_time=60 -rss_limit_mb=2048 > build-fuzz/$target.log 2>&1; then
      tail -n 1 build-fuzz/$target.log
    else
      tail -n 40 build-fuzz/$target.log; fail "fuzz $target"
    fi
  done
  done_with build-fuzz
fi
for kind in release asan; do
  dir=build; [ "$kind" = asan ] && dir=build-asan
  if ! scripts/build.sh "$kind"; then
    fail "build ($kind)"; done_with "$dir"; continue
  fi
  echo "== tests ($kind)"
  if ! ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300; then
    # Many tests run two or three processes against real ptys and sockets with bounded waits; on a
    # loaded machine one can miss its bound. What failed runs again alone, twice at most: a test
    # that then passes is named as flaky at the end, one that fails again fails the run.
    first=$(last_failed "$dir")
    passed_alone=false
    for attempt in 1 2; do
      echo "== tests ($kind): failed ones again, alone (attempt $attempt)"
      if ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 300; then
        passed_alone=true; break
      fi
    done
    if $passed_alone; then
      flaky+=("tests ($kind): $first")
    else
      fail "tests ($kind): $(last_failed "$dir")"
    fi
  fi
  done_with "$dir"
done
# The threaded layers once more under ThreadSanitizer: the serial device and its worker, the
# window messages between threads and processes, the session broker.
echo "== tests (tsan: serial path, messages, session)"
tsan_tests=(comm_test serial_test serial_path_test win_test win_session_test win_lostbroker_test session_test)
cmake -S . -B build-tsan -G Ninja -DQB_TSAN=ON >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}" >/dev/null || fail "build (tsan)"
run_tsan() { # test binary, log
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$1" --gtest_brief=1 > "$2" 2>&1
}
for t in "${tsan_tests[@]}"; do
  exe=$(find build-tsan/tests -name "$t" -type f -executable | head -n 1)
  if run_tsan "$exe" "build-tsan/$t.log"; then
    tail -n 1 "build-tsan/$t.log"
  elif ! grep -q "ThreadSanitizer:" "build-tsan/$t.log" && run_tsan "$exe" "build-tsan/$t.log"; then
    # No race was reported: a bounded wait missed under load, and the second run passed.
    tail -n 1 "build-tsan/$t.log"; flaky+=("tsan $t")
  else
    echo "$t failed under TSan:"; tail -n 60 "build-tsan/$t.log"; fail "tsan $t"
  fi
done
if [ ${#flaky[@]} -gt 0 ]; then
  echo "== FLAKY (failed under load, passed alone)"; printf '  %s\n' "${flaky[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED"; printf '  %s\n' "${failed[@]}"; exit 1
fi
echo "== all stages passed"
