#!/usr/bin/env bash
# The layering check must fail on an include that points upwards and pass on one that points
# downwards. Each case plants one include in a scratch tree and runs the check on it.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-layers.sh
source "$(dirname "$0")/planted_case.sh"

# expect <pass|fail> <file> <included path>
expect() {
  plant "$1" "$2" 1 "#include \"$3\"" "including $3"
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

planted_cases_done "layering check: every planted upward include caught"
