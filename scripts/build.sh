#!/usr/bin/env bash
# Installs what is missing, configures and builds the tree into build/ (or $VX_BUILD_DIR): every
# target, or only $VX_BUILD_TARGET when that is set (scripts/run.sh builds vx-runtime, what
# running needs). $VX_JOBS sets how many jobs run at once (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
target=()
[ -z "${VX_BUILD_TARGET:-}" ] || target=(--target "$VX_BUILD_TARGET")
cmake --build "$build" -j "${VX_JOBS:-$(nproc)}" "${target[@]}"
