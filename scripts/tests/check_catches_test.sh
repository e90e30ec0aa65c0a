#!/usr/bin/env bash
# The catch check must refuse a catch that swallows a failure or only prints it, and let the
# catches pass that hand it on. Each case plants one catch in a scratch tree and runs the check.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-catches.sh
source "$(dirname "$0")/planted_case.sh"

# expect <pass|fail> <file> <catch clause and block>
expect() {
  plant "$1" "$2" 4 "$(printf 'void f() {\n  try {\n    g();\n  } %s\n}' "$3")" "with: $3"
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

planted_cases_done "all cases as expected"
