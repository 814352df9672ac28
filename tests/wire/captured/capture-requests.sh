#!/usr/bin/env bash
# Captures the first request of real DHCP clients, as the server's end of a
# veth pair receives it, into the .hex files beside this script (the UDP
# payload, hex, one datagram per file). Root only; everything happens in two
# network namespaces made for it and removed afterwards, where no server
# answers, so each client sends its first DISCOVER.
#   tests/wire/captured/capture-requests.sh
# The files are kept in git: tests read them, they do not run this.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "capture-requests.sh: needs root (network namespaces)" >&2
  exit 2
fi
id=$$
srv=tw-cap-srv-$id
dev=tw-cap-dev-$id
work=$(mktemp -d /tmp/tarnwick-capture.XXXXXX)
cleanup() {
  for ns in "$srv" "$dev"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$dev" "$work"
}
trap cleanup EXIT

for ns in "$srv" "$dev"; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
ip link add vsrv netns "$srv" type veth peer name vdev netns "$dev"
# A registered prefix (WAGO's MA-L), as a device of the field would carry.
ip -n "$dev" link set vdev address 00:30:de:0a:00:07
ip -n "$srv" addr add 192.168.77.1/24 dev vsrv
ip -n "$srv" link set vsrv up
ip -n "$dev" link set vdev up
# The clients' scripts must not touch the host's name servers.
mkdir -p "/etc/netns/$dev"
: >"/etc/netns/$dev/resolv.conf"

# capture NAME COMMAND...: the first datagram to port 67 while COMMAND runs in the device's namespace.
capture() {
  local name=$1
  shift
  ip netns exec "$srv" tcpdump -i vsrv -U -c 1 -w "$work/$name.pcap" 'udp dst port 67' 2>"$work/$name.tcpdump" &
  local tcpdump=$!
  local end=$((SECONDS + 10))
  until grep -q 'listening on' "$work/$name.tcpdump"; do
    [ "$SECONDS" -lt "$end" ] || { echo "tcpdump did not start" >&2; exit 1; }
    sleep 0.1
  done
  ip netns exec "$dev" "$@" >"$work/$name.log" 2>&1 &
  local client=$!
  end=$((SECONDS + 30))
  while kill -0 "$tcpdump" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || { echo "$name sent nothing: $(cat "$work/$name.log")" >&2; exit 1; }
    sleep 0.1
  done
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  tshark -r "$work/$name.pcap" -T fields -e udp.payload | head -n 1 | tr -d ':\n' >"$here/$name.hex"
  echo >>"$here/$name.hex"
  echo "$name: $(($(wc -c <"$here/$name.hex") / 2)) bytes"
}

# ISC dhclient with a configuration that names the host.
printf 'send host-name "hmi-2";\nrequest subnet-mask, broadcast-address, routers, domain-name, domain-name-servers, host-name;\n' \
  >"$work/dhclient.conf"
capture dhclient dhclient -4 -1 -d -cf "$work/dhclient.conf" -sf /bin/true -lf "$work/leases" -pf "$work/dhclient.pid" vdev
# busybox udhcpc as an embedded device runs it: a host name and a vendor class of its own.
capture udhcpc udhcpc -f -i vdev -t 3 -T 1 -s /bin/true -x hostname:press-7 -V acme-plc
# dhcpcd with its defaults but a host name of its own (by default it sends the machine's).
printf 'hostname plc-9\n' >"$work/dhcpcd.conf"
capture dhcpcd dhcpcd -4 -1 -B -t 10 -f "$work/dhcpcd.conf" -c /bin/true vdev
