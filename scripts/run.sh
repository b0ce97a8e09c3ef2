#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the system: the simulated control on a
# pseudo-terminal and the communications server beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release

root=$PWD
sim=build/tools/simctl/simctl
server=build/server/app/program/quorbus
qbreg=build/tools/qbreg/qbreg

# Install: the machine's settings live in a file under the build folder, where the client looks
# the server up by its DDE service name.
mkdir -p build/registry
export QB_REGISTRY_MACHINE="$root/build/registry/machine.reg"
"$qbreg" set 'HKEY_LOCAL_MACHINE\SOFTWARE\Brenmar\DDE Servers\OrmixQuorbus' @ "$root/$server"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -x "$sim" ]; then
  echo "Starting the simulated control:"
  "$sim" --demo --values tools/simctl/data/values.sym &
  pids+=($!)
fi

# On the desktop when there is one, else without a display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: the server runs offscreen (Ctrl-C ends it)."
else
  echo "Starting the server (close its window or press Ctrl-C to end)."
fi
"$server" &
pids+=($!)
wait "${pids[-1]}"
