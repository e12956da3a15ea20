#!/bin/sh
# with_hosts.sh NAME ADDRESS... -- COMMAND...: runs COMMAND in a private mount namespace whose
# /etc/hosts gives NAME the addresses, and tells it the name through VELUNDAR_TEST_HOST_NAME.
# Where no namespace can be made the command runs without the name and skips.
set -eu
name=$1; shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '127.0.0.1 localhost\n' > "$dir/hosts"
while [ "$1" != "--" ]; do printf '%s %s\n' "$1" "$name" >> "$dir/hosts"; shift; done
shift
if unshare -m sh -c "mount --bind '$dir/hosts' /etc/hosts" 2>/dev/null; then
  VELUNDAR_TEST_HOST_NAME=$name unshare -m sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' \
    "$dir/hosts" "$@"
else
  echo "with_hosts.sh: cannot make a mount namespace; the host-name test skips" >&2
  "$@"
fi
