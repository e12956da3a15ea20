#!/usr/bin/env bash
# Installs the grammar oracle into the build tree (argument: the folder); skipped while the
# installed copy matches the lockfile.
set -euo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
dest="$1"
mkdir -p "$dest"
cp "$src/package.json" "$src/package-lock.json" "$src/.npmrc" "$src"/*.mjs "$dest/"
stamp="$dest/node_modules/.velundar-lock"
if [[ -f "$stamp" ]] && cmp -s "$stamp" "$src/package-lock.json"; then
  exit 0
fi
cd "$dest"
npm ci --no-audit --no-fund
cp package-lock.json "$stamp"
