#!/usr/bin/env bash
# velundar.exe without a window shell: it must end at start-up with status 101 and say why.
set -uo pipefail
emulator=$1 client=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$emulator" "$client" 2>"$err" </dev/null
status=$?
want="VELUNDAR istemcisi başlatılamadı: WebView2 pencere kabuğu bu derlemede yok"
# A MinGW program's standard error is in text mode: its lines end in CR LF.
if [[ $status -ne 101 ]] || ! tr -d '\r' <"$err" | grep -qxF "$want"; then
  echo "status $status, standard error:" && cat "$err"
  exit 1
fi
echo "status 101: $(cat "$err")"
