#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the system: the simulated control on a
# pseudo-terminal as COM1, a network definition file of it, and the client, which starts the
# communications server. Everything the run writes stays in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release

root=$PWD
demo=$root/build/demo
sim=$root/build/tools/simctl/simctl
qbnet=$root/build/tools/qbnet/qbnet
qbreg=$root/build/tools/qbreg/qbreg
server=$root/build/server/app/program/quorbus
client=$root/build/client/app/program/vistrel

# Install: the machine's settings (where the client looks the server up by its DDE service name)
# and the user's, in files of the demo folder.
mkdir -p "$demo/Vistrel" "$demo/Quorbus Server"
export QB_REGISTRY_MACHINE="$demo/machine.reg"
export QB_REGISTRY_USER="$demo/user.reg"
"$qbreg" set 'HKEY_LOCAL_MACHINE\SOFTWARE\Brenmar\DDE Servers\OrmixQuorbus' @ "$server"

# A session of the demo's own, so a server left running elsewhere is not the one found.
session=$(mktemp -d "${TMPDIR:-/tmp}/quorbus-demo.XXXXXX")
export QB_SESSION_DIR="$session"
export QB_SESSION_BROKER="$root/build/platform/session/quorbus-session"

pids=()
# The server the client started is the client's child: it goes first, so none is left behind.
cleanup() {
  for pid in "${pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulated control, its monitor values moving; its first line is the pseudo-terminal.
"$sim" --wander --values tools/simctl/data/demo.sym > "$demo/simctl.out" &
pids+=($!)
pty=
for _ in $(seq 100); do
  pty=$(head -n 1 "$demo/simctl.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  sleep 0.1
done
if [ -z "$pty" ]; then
  echo "The simulated control did not start." >&2
  exit 1
fi
export QB_COMPORTS="1=$pty"
echo "Simulated control on $pty (COM1)."

# The network definition file, made with the server's own document code, where the client's open
# dialog starts: "../Quorbus Server" from the client's folder.
rm -f "$demo/Quorbus Server/demo.net"
"$qbnet" --port 1 --baud 9600 "$demo/Quorbus Server/demo.net"

# The client runs in its folder of the demo (a link to the built program).
ln -f "$client" "$demo/Vistrel/vistrel" 2>/dev/null || cp -f "$client" "$demo/Vistrel/vistrel"

# On the desktop when there is one, else without a display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: the client runs offscreen, its open dialog waiting (Ctrl-C ends it)."
else
  echo "Starting Vistrel: pick demo.net, then New Quick Inspector (close it or press Ctrl-C to end)."
fi
cd "$demo/Vistrel"
./vistrel &
pids+=($!)
wait "${pids[-1]}"
