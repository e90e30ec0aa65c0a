#!/usr/bin/env bash
# The installation's check where ImageMagick is installed: a stand-in `import` first on the PATH
# takes the picture of the first start's results, which the check must copy into its output folder
# (the folder the tree listing went to, not a variable that meanwhile holds other text). Whether or
# not the machine running the suite has ImageMagick, both ways through the check are run.
# Usage: check_install_screenshot_test.sh BUILD-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$build/install-check-screenshot

# Another account runs the session: the stand-in lies where it can run it.
tools=$(mktemp -d /tmp/vx-import.XXXXXX)
trap 'rm -rf "$tools"' EXIT
chmod 755 "$tools"
cat >"$tools/import" <<'STANDIN'
#!/bin/sh
# import -window root FILE: a picture's first bytes are enough for the check.
for last; do :; done
printf '\211PNG\r\n\032\nstand-in of import %s\n' "$*" >"$last"
STANDIN
chmod 755 "$tools/import"

rm -rf "$out"
PATH="$tools:$PATH" bash "$root/scripts/check-install.sh" "$build" "$out"
[ -f "$out/installed-tree.txt" ] || { echo "no tree listing in $out" >&2; exit 1; }
grep -q "stand-in of import -window root" "$out/first-start-results.png" 2>/dev/null ||
  { echo "the picture of the results is not in $out" >&2; exit 1; }
echo "check_install_screenshot_test: the picture taken by import is in $out"
