#!/usr/bin/env bash
# Fetches and unpacks Debian's ICU source, the same release as the host's libicu-dev, into $1.
# apt reads a private list of deb-src lines made from the machine's own sources; nothing of the
# machine's apt state changes.
set -euo pipefail
dest=$1
work=$dest.apt
version=$(dpkg-query -W -f='${source:Version}' libicu-dev)
rm -rf "$work" "$dest"
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/get"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] && sed -nE 's/^deb (.*)/deb-src \1/p' "$f" >"$work/parts/$(basename "$f").list"
done
opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
apt-get "${opts[@]}" update -qq
(cd "$work/get" && apt-get "${opts[@]}" source --download-only -qq "icu=$version")
dpkg-source -q -x "$work/get"/icu_*.dsc "$dest" >/dev/null
rm -rf "$work"
test -f "$dest/source/common/uts46.cpp"
