#!/usr/bin/env bash
# The layering check must fail on an include that points upwards and pass on one that points
# downwards. Each case plants one include in a scratch tree and runs the check on it.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect <pass|fail> <file> <included path>
expect() {
  local want=$1 file=$2 include=$3 tree out status
  tree=$(mktemp -d "$scratch/tree.XXXX")
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include "%s"\n' "$include" >"$tree/$file"
  out=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$want" = fail ] && { [ $status = 0 ] || ! grep -q "$file:1:" <<<"$out"; }; then
    echo "not caught: $file including $include (status $status: $out)"
    failures=$((failures + 1))
  elif [ "$want" = pass ] && [ $status != 0 ]; then
    echo "refused a downward include: $file including $include ($out)"
    failures=$((failures + 1))
  fi
}

# Upwards: from each layer to the layers above it.
expect fail platform/core/a.h services/b.h
expect fail platform/gui/a.cpp app/MainForm.h
expect fail services/a.cpp dbengine/storage/b.h
expect fail services/a.h tutor/DataModule.h
expect fail dbengine/sql/a.cpp tutor/DataModule.h
expect fail htmlview/a.cpp skinpages/SkinPage.h
expect fail dx/a.h games/bomber.h
expect fail controls/a.cpp app/Pages.h
expect fail tutor/a.cpp controls/vxbutton.h
expect fail tutor/tests/a.cpp games/bomber.h
expect fail tutor/a.h app/MainForm.h
expect fail skinpages/a.cpp tutor/DataModule.h
expect fail skinpages/a.h app/Pages.h
expect fail games/a.cpp app/MainForm.h
expect fail games/tests/a.cpp app/Pages.h

# Downwards, and side by side where the layers allow it.
expect pass services/a.cpp platform/core/b.h
expect pass dbengine/sql/a.cpp dbengine/storage/b.h
expect pass tutor/a.cpp dbengine/storage/b.h
expect pass skinpages/a.cpp controls/vxbutton.h
expect pass games/a.cpp tutor/DataModule.h
expect pass games/a.cpp skinpages/SkinPage.h
expect pass app/a.cpp games/bomber.h

if [ $failures = 0 ]; then echo "layering check: every planted upward include caught"; fi
exit $((failures > 0))
