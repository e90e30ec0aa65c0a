#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the program, its library, the
# installation's content, the admin tools; no tests, benchmarks or fuzzers) and starts the
# program from its installation folder build/dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$root/build}
VX_BUILD_TARGET=vx-runtime "$root/scripts/build.sh"
exec "$build/dist/vx" "$@"
