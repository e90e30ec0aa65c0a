#!/usr/bin/env bash
# Fails on a catch that swallows a failure without a word, outside the database engine:
#   - catch (...) that neither rethrows (`throw;`) nor hands the exception to an exception
#     handler (HandleException, OnException): everything else names what it expects;
#   - a catch whose block is empty: a catch that goes on says in its first line why that is right;
#   - in the program's own code (not the platform below the error log, the tools, the benches or
#     the tests), a catch that prints to standard error without handing the failure on: what the
#     program goes on without reaches the error log through LogAndContinue, where the teacher
#     finds it, not a terminal nobody reads.
# Usage: check-catches.sh [source root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

mapfile -t files < <(find platform services controls htmlview dx skinpages tutor games app tools bench remarkor \
  -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
[ ${#files[@]} -eq 0 ] && exit 0

awk '
function report(what) {
  printf "%s:%d: %s\n", file, line_of(start), what
  bad = 1
}
function line_of(pos,   n, i) {
  n = 1
  for (i = 1; i < pos; i++) if (substr(text, i, 1) == "\n") n++
  return n
}
FNR == 1 && NR > 1 { check() }
FNR == 1 {
  file = FILENAME
  program = file !~ /^(platform|tools|bench)\// && file !~ /\/tests\//
}
{ text = (FNR == 1 ? "" : text "\n") $0 }
END { check(); exit bad }
function check(   rest, off, p, open, depth, i, c, body, all) {
  off = 0
  rest = text
  while (match(rest, /catch[ \t\n]*\([^)]*\)[ \t\n]*\{/)) {
    start = off + RSTART
    all = (substr(rest, RSTART, RLENGTH) ~ /\(\.\.\.\)/)
    open = off + RSTART + RLENGTH  # the first character inside the block
    depth = 1
    for (i = open; i <= length(text) && depth > 0; i++) {
      c = substr(text, i, 1)
      if (c == "{") depth++
      else if (c == "}") depth--
    }
    body = substr(text, open, i - 1 - open)
    if (body ~ /^[ \t\n]*$/)
      report("empty catch block: say why going on is right")
    else if (all && body !~ /throw;/ && body !~ /(HandleException|OnException)/)
      report("catch (...) that neither rethrows nor hands the exception on: name what it expects")
    else if (program && body ~ /(std::cerr|std::clog|stderr)/ && body !~ /throw;/ &&
             body !~ /(LogAndContinue|HandleException|OnException)/)
      report("catch that only prints to standard error: hand the failure to LogAndContinue")
    off = open - 1
    rest = substr(text, open)
  }
}
' "${files[@]}"
