#!/usr/bin/env bash
# The catch check must refuse a catch that swallows a failure or only prints it, and let the
# catches pass that hand it on. Each case plants one catch in a scratch tree and runs the check.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-catches.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect <pass|fail> <file> <catch clause and block>
expect() {
  local want=$1 file=$2 body=$3 tree out status
  tree=$(mktemp -d "$scratch/tree.XXXX")
  mkdir -p "$tree/$(dirname "$file")"
  printf 'void f() {\n  try {\n    g();\n  } %s\n}\n' "$body" >"$tree/$file"
  out=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$want" = fail ] && { [ $status = 0 ] || ! grep -q "$file:4:" <<<"$out"; }; then
    echo "not caught: $file with: $body (status $status: $out)"
    failures=$((failures + 1))
  elif [ "$want" = pass ] && [ $status != 0 ]; then
    echo "refused: $file with: $body ($out)"
    failures=$((failures + 1))
  fi
}

cerr='catch (const std::exception& E) {
    // The sound is left out.
    std::cerr << "vx: " << E.what() << "\n";
  }'
logged='catch (const std::exception& E) {
    // The sound is left out.
    LogAndContinue(E);
  }'

expect fail app/a.cpp 'catch (const std::exception&) {
  }'
expect fail games/a.cpp 'catch (...) {
    // Anything.
    Cleanup();
  }'
expect pass games/a.cpp 'catch (...) {
    Cleanup();
    throw;
  }'
# Printing is not logging, in every layer of the program above the error log.
for f in app/a.cpp games/a.cpp tutor/a.cpp skinpages/a.cpp dx/a.cpp controls/a.cpp htmlview/a.cpp services/a.cpp; do
  expect fail "$f" "$cerr"
  expect pass "$f" "$logged"
done
expect fail app/a.cpp 'catch (const std::exception& E) {
    // Going on.
    std::fprintf(stderr, "%s\n", E.what());
  }'
# The platform below the error log, the tools and the tests have only standard error.
expect pass platform/gui/a.cpp "$cerr"
expect pass tools/x/a.cpp "$cerr"
expect pass app/tests/a.cpp "$cerr"

[ $failures = 0 ] && echo "all cases as expected"
exit $((failures > 0))
