#!/usr/bin/env bash
# The URL Pattern oracle for a program that runs under Wine, where node cannot be started from
# the test: the program names its patterns, node decides here, the program compares.
set -euo pipefail
emulator=$1 program=$2 oracles=$3 work=$4
if [[ ! $oracles/node_modules/.package-lock.json -nt $oracles/package-lock.json ]]; then
  (cd "$oracles" && npm ci --no-audit --no-fund >/dev/null 2>&1)
fi
patterns=$work/acl-oracle-patterns-$$.json answers=$work/acl-oracle-answers-$$.json
trap 'rm -f "$patterns" "$answers"' EXIT
"$emulator" "$program" --patterns >"$patterns"
node "$oracles/urlpattern.js" "$patterns" "$oracles/page-urls.json" >"$answers"
VELUNDAR_ORACLE_ANSWERS=$answers "$emulator" "$program"
