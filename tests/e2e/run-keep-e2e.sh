#!/usr/bin/env bash
# Keep the address, end to end: the real dialog, started as an unprivileged
# member of the helper's group inside a server namespace, writes an address
# to ISC dhclient on a device that also runs OpENer, an EtherNet/IP device
# stack. After "New IP Assigned" the dialog offers to keep the address; the
# operator takes it, and the device then holds 0 (static) in its
# configuration control; "Take the address by BOOTP at start-up" from the
# client row's menu makes it 1. What the device holds is read by this test's
# own script, never by Tarnwick. Everything happens inside namespaces this
# script creates and removes.
#   run-keep-e2e.sh E2E_DRIVER NET_HELPER OPENER READ_CONTROL_SCRIPT
set -euo pipefail
# shellcheck source=tests/e2e/lib-e2e.sh
. "$(dirname "$0")/lib-e2e.sh"
tw_help_if_asked "$@"
driver=$1
helper=$2
opener=${TARNWICK_OPENER:-$3}
read_control=$4

tw_need_root "network namespaces, setcap, setpriv"
if [ ! -x "$opener" ]; then
  tw_skip "OpENer is not built at $opener (scripts/build-opener builds it; TARNWICK_OPENER names another)"
fi

work=''
e2e_workdir work keep-e2e

fail() {
  echo "FAIL: $*"
  [ -f "$work/dhclient.log" ] && { echo "--- dhclient:"; tail -n 15 "$work/dhclient.log"; }
  [ -f "$work/opener.log" ] && { echo "--- OpENer:"; tail -n 15 "$work/opener.log"; }
  [ -f "$work/driver.out" ] && { echo "--- driver:"; cat "$work/driver.out"; }
  exit 1
}
field() { e2e_field "$1" "$(cat "$work/driver.out")"; }
held() { ip netns exec "$srv" python3 "$read_control" 192.168.77.50; }

# --- the segment: the server's adapter (aliased, so it is listed) and the device behind it
srv='' dev=''
tw_netns_add srv keep-srv
tw_netns_add dev keep-dev
ip link add vsrv netns "$srv" type veth peer name vdev netns "$dev"
ip -n "$srv" link set vsrv alias "E2E LAN"
ip -n "$srv" addr add 192.168.77.1/25 dev vsrv
ip -n "$srv" link set vsrv up
ip -n "$dev" link set vdev up
device_mac=$(e2e_mac "$dev" vdev)

# --- the installed layout, and OpENer's working folder
e2e_install "$work" "tw-keep-$$" "$helper" "$driver" tarnwick-e2e
install -d -m 755 "$work/opener"

# --- the device: OpENer waits for an address (it starts with DHCP), dhclient brings it
(cd "$work/opener" && exec ip netns exec "$dev" "$opener" vdev) >"$work/opener.log" 2>&1 &
tw_netns_resolv "$dev"
ip netns exec "$dev" dhclient -4 -1 -v -d -pf "$work/dhclient.pid" -lf "$work/dhclient.leases" vdev \
  >"$work/dhclient.log" 2>&1 &

echo "== write 192.168.77.50/25 to $device_mac, keep it, then BOOTP from the row menu"
e2e_as_member "$srv" \
  "$work/bin/tarnwick-e2e" keep "vsrv - E2E LAN" 192.168.77.50 255.255.255.128 192.168.77.1 "$work/go-on" \
  >"$work/driver.out" 2>&1 &
driver_pid=$!

kept_shown() { grep -q '^E2E kept=' "$work/driver.out" || ! kill -0 "$driver_pid" 2>/dev/null; }
tw_poll 90 kept_shown || fail "no result of keeping the address"
[ "$(field message)" = "New IP Assigned" ] || fail "message area: $(field message)"
[ "$(field message_with_offer)" = "New IP Assigned" ] || fail "the offer changed the message area"
field offer | grep -q '^Keep 192.168.77.50 on the device? | OpENer PC, vendor id 1, serial 0x[0-9a-f]* takes its address by DHCP at start-up' ||
  fail "offer: $(field offer)"
field kept | grep -q '^192.168.77.50: OpENer PC, vendor id 1, serial 0x.* | kept: static, confirmed (configuration control 0x00000000)$' ||
  fail "result box: $(field kept)"
[ "$(field offer_turns)" -gt 0 ] || fail "the dialog's thread did not run while the device was read"
[ "$(held)" = 0 ] || fail "the device holds $(held), not 0 (static)"
echo "the device holds 0 (static)"

touch "$work/go-on"
wait "$driver_pid" || fail "driver ended with $?"
cat "$work/driver.out"
field bootp | grep -q 'source: BOOTP, confirmed (configuration control 0x00000001)$' || fail "BOOTP box: $(field bootp)"
[ "$(held)" = 1 ] || fail "the device holds $(held), not 1 (BOOTP)"
echo "the device holds 1 (BOOTP)"

history=$e2e_data/history.csv
grep -q ",write,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,assigned,.*\$" "$history" ||
  fail "history has no line for the Write: $(cat "$history" 2>/dev/null)"
grep -q ",keep,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,\"kept: static, confirmed\",.*\$" "$history" ||
  fail "history has no line for keeping the address: $(cat "$history")"
grep -q ",keep,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,\"source: BOOTP, confirmed\",.*\$" "$history" ||
  fail "history has no line for BOOTP: $(cat "$history")"
echo "PASS"
