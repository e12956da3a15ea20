#!/bin/sh
# with_hosts.sh [NAME ADDRESS...] -- COMMAND...: runs COMMAND with a resolver that never leaves
# the machine: a network namespace of its own (loopback, and a veth pair leading nowhere so that
# names resolve at all), an /etc/hosts giving NAME the addresses, and a name service that reads
# that file only. Tells COMMAND through VELUNDAR_TEST_PRIVATE_RESOLVER=1, and the name through
# VELUNDAR_TEST_HOST_NAME. Where no namespace can be made COMMAND runs without them and the
# cases that need them skip.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '127.0.0.1 localhost\n' > "$dir/hosts"
name=
if [ "$1" != "--" ]; then
  name=$1; shift
  while [ "$1" != "--" ]; do printf '%s %s\n' "$1" "$name" >> "$dir/hosts"; shift; done
fi
shift
printf 'hosts: files\n' > "$dir/nsswitch.conf"
printf 'nameserver 127.0.0.1\n' > "$dir/resolv.conf"
setup='ip link set lo up &&
  ip link add vh0 type veth peer name vh1 && ip addr add 192.0.2.1/32 dev vh0 &&
  ip link set vh0 up && ip link set vh1 up &&
  for f in hosts nsswitch.conf resolv.conf; do mount --bind "$0/$f" "/etc/$f" || exit 1; done'
if unshare -m -n sh -c "$setup" "$dir" 2>/dev/null; then
  if [ -n "$name" ]; then export VELUNDAR_TEST_HOST_NAME="$name"; fi
  VELUNDAR_TEST_PRIVATE_RESOLVER=1 unshare -m -n sh -c "$setup"' && exec "$@"' "$dir" "$@"
else
  echo "with_hosts.sh: cannot make a network namespace; the cases that need one skip" >&2
  "$@"
fi
