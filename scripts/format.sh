#!/usr/bin/env bash
# Formats the C++ sources with the committed .clang-format (`fix`, the default), or checks that
# they are formatted (`check`, part of `make test`): the check prints the first differences and
# fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mode=${1:-fix}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
case "$mode" in
  fix) clang-format -i "${files[@]}" ;;
  check)
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
      head -40 "$report"
      echo "format: some sources are not formatted; run \`make format\`" >&2
      exit 1
    fi
    echo "format: every source is formatted"
    ;;
  *) echo "usage: format.sh fix|check" >&2; exit 2 ;;
esac
