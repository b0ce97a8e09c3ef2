#!/usr/bin/env bash
# Installs what is needed, builds everything and runs what the project has.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
sim=build/tools/simctl/simctl
if [ -x "$sim" ]; then
  echo "Starting the simulated control (Ctrl-C ends it):"
  exec "$sim" --demo --values tools/simctl/data/values.sym
fi
echo "Built; nothing to run yet."
