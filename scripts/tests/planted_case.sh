# Shared by the tests of the tree checks: each case plants one file in a scratch tree, runs the
# check on that tree, and counts a case whose outcome is not the one wanted.
# Source it after setting `check` (the script under test); then call
#   plant <pass|fail> <file> <line the check must name> <file's text> <what the case is, for a message>
# and end with `planted_cases_done <message when every case went as wanted>`.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

plant() {
  local want=$1 file=$2 line=$3 text=$4 what=$5 tree out status
  tree=$(mktemp -d "$scratch/tree.XXXX")
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" >"$tree/$file"
  out=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$want" = fail ] && { [ $status = 0 ] || ! grep -q "$file:$line:" <<<"$out"; }; then
    echo "not caught: $file $what (status $status: $out)"
    failures=$((failures + 1))
  elif [ "$want" = pass ] && [ $status != 0 ]; then
    echo "refused: $file $what ($out)"
    failures=$((failures + 1))
  fi
}

planted_cases_done() {
  [ $failures = 0 ] && echo "$1"
  exit $((failures > 0))
}
