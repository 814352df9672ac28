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
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../../scripts/lib.sh"
tw_help_if_asked "$@"
driver=$1
helper=$2
opener=${TARNWICK_OPENER:-$3}
read_control=$4

tw_need_root "network namespaces, setcap, setpriv"
if [ ! -x "$opener" ]; then
  tw_skip "OpENer is not built at $opener (scripts/build-opener builds it; TARNWICK_OPENER names another)"
fi

id=$$
work=$(mktemp -d /tmp/tarnwick-keep-e2e.XXXXXX)
chmod 755 "$work"
group=tw-keep-$id
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  tw_netns_del_all
  rm -rf "$work"
  groupdel "$group" 2>/dev/null || true
}
tw_at_exit cleanup

fail() {
  echo "FAIL: $*"
  [ -f "$work/dhclient.log" ] && { echo "--- dhclient:"; tail -n 15 "$work/dhclient.log"; }
  [ -f "$work/opener.log" ] && { echo "--- OpENer:"; tail -n 15 "$work/opener.log"; }
  [ -f "$work/driver.out" ] && { echo "--- driver:"; cat "$work/driver.out"; }
  exit 1
}
field() { sed -n "s/^E2E $1=//p" "$work/driver.out" | head -n 1; }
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
device_mac=$(ip -n "$dev" -o link show vdev | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')

# --- the installed layout, as run-e2e.sh makes it
groupadd "$group"
install -d -m 755 "$work/bin" "$work/libexec" "$work/libexec/tarnwick" "$work/run" "$work/opener"
install -m 755 "$driver" "$work/bin/tarnwick-e2e"
install -o root -g "$group" -m 750 "$helper" "$work/libexec/tarnwick/tarnwick-net-helper"
setcap cap_net_bind_service,cap_net_raw+p "$work/libexec/tarnwick/tarnwick-net-helper"
install -d -o nobody -g nogroup -m 700 "$work/home" "$work/run/user"

# --- the device: OpENer waits for an address (it starts with DHCP), dhclient brings it
(cd "$work/opener" && exec ip netns exec "$dev" "$opener" vdev) >"$work/opener.log" 2>&1 &
pids+=($!)
tw_netns_resolv "$dev"
ip netns exec "$dev" dhclient -4 -1 -v -d -pf "$work/dhclient.pid" -lf "$work/dhclient.leases" vdev \
  >"$work/dhclient.log" 2>&1 &
pids+=($!)

echo "== write 192.168.77.50/25 to $device_mac, keep it, then BOOTP from the row menu"
user_env=(env -i HOME="$work/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run/user" LANG=C.UTF-8)
ip netns exec "$srv" setpriv --reuid=nobody --regid=nogroup --groups="$group" "${user_env[@]}" \
  "$work/bin/tarnwick-e2e" keep "vsrv - E2E LAN" 192.168.77.50 255.255.255.128 192.168.77.1 "$work/go-on" \
  >"$work/driver.out" 2>&1 &
driver_pid=$!
pids+=($driver_pid)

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

history=$work/home/.local/share/tarnwick/history.csv
grep -q ",write,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,assigned,.*\$" "$history" ||
  fail "history has no line for the Write: $(cat "$history" 2>/dev/null)"
grep -q ",keep,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,\"kept: static, confirmed\",.*\$" "$history" ||
  fail "history has no line for keeping the address: $(cat "$history")"
grep -q ",keep,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,\"source: BOOTP, confirmed\",.*\$" "$history" ||
  fail "history has no line for BOOTP: $(cat "$history")"
echo "PASS"
