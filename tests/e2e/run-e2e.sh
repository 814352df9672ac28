#!/usr/bin/env bash
# End to end, as an operator uses Tarnwick: the real dialog over the Linux
# backend, started as an unprivileged member of the helper's group, inside a
# server namespace; only the network helper beside it carries the two file
# capabilities and does the socket work. ISC dhclient in a device namespace
# asks for an address. Everything happens inside namespaces this script
# creates and removes.
#   run-e2e.sh E2E_DRIVER NET_HELPER [dhclient|udhcpc]
# With udhcpc (busybox, DHCP only) as the device, only the assignment is run:
# the dialog answers with OFFER and ACK, and udhcpc must bind and hold the
# address, mask and router. That device carries a MAC of a registered prefix
# and names itself (-x hostname:press-7 -V acme-plc): the dialog's row shows
# its maker as the registry names it, DHCP, press-7 and acme-plc.
set -euo pipefail
# shellcheck source=tests/e2e/lib-e2e.sh
. "$(dirname "$0")/lib-e2e.sh"
tw_help_if_asked "$@"
driver=$1
helper=$2
device_client=${3:-dhclient}

tw_need_root "network namespaces, setcap, setpriv"
if [ "$device_client" = udhcpc ] && ! command -v udhcpc >/dev/null; then
  tw_skip "udhcpc is not installed (scripts/install-deps)"
fi

work=''
e2e_workdir work e2e
dhclient_pid=

fail() {
  echo "FAIL: $*"
  [ -f "$work/dhclient.log" ] && { echo "--- dhclient:"; tail -n 20 "$work/dhclient.log"; }
  [ -f "$work/udhcpc.log" ] && { echo "--- udhcpc:"; tail -n 20 "$work/udhcpc.log"; }
  exit 1
}
listening_on_vsrv() { ip netns exec "$srv" ss -lunp | grep -q '%vsrv:67'; }
field() { e2e_field "$@"; }

# --- the segment: server namespace with two aliased adapters, the device behind one of them
srv='' dev='' aux='' none=''
tw_netns_add srv e2e-srv
tw_netns_add dev e2e-dev
tw_netns_add aux e2e-aux
ip link add vsrv netns "$srv" type veth peer name vdev netns "$dev"
ip link add vaux netns "$srv" type veth peer name vpeer netns "$aux"
ip -n "$srv" link set vsrv alias "E2E LAN"
ip -n "$srv" addr add 192.168.77.1/25 dev vsrv
ip -n "$srv" link set vsrv up
ip -n "$srv" link set vaux alias "E2E Other"
ip -n "$srv" addr add 10.9.9.1/24 dev vaux
ip -n "$srv" link set vaux up
ip -n "$aux" link set vpeer up
# WAGO's MA-L prefix, as a device of the field carries one.
[ "$device_client" = udhcpc ] && ip -n "$dev" link set vdev address 00:30:de:0a:00:07
ip -n "$dev" link set vdev up
device_mac=$(e2e_mac "$dev" vdev)

# --- the installed layout (tarnwick-plain: the same driver, named otherwise)
e2e_install "$work" "tw-e2e-$$" "$helper" "$driver" tarnwick-e2e tarnwick-plain
as_user() { e2e_as_member "$srv" "$@"; }
as_outsider() { e2e_as_outsider "$srv" "$@"; }

tw_netns_resolv "$dev"
if [ "$device_client" = udhcpc ]; then
  # --- the device: busybox udhcpc, whose script applies what it is handed
  cat >"$work/udhcpc.sh" <<SCRIPT
#!/bin/sh
echo "\$1 \${ip:-} \${subnet:-} \${router:-}" >>"$work/udhcpc.events"
case \$1 in bound|renew)
  ip addr add "\$ip/\$subnet" dev "\$interface"
  for r in \$router; do ip route add default via "\$r" dev "\$interface"; done ;;
esac
SCRIPT
  chmod 755 "$work/udhcpc.sh"
  ip netns exec "$dev" udhcpc -f -i vdev -t 60 -T 2 -A 2 -s "$work/udhcpc.sh" -x hostname:press-7 -V acme-plc \
    >"$work/udhcpc.log" 2>&1 &
else
  # --- the device: ISC dhclient with its default script (address and default route)
  ip netns exec "$dev" dhclient -4 -1 -v -d -pf "$work/dhclient.pid" -lf "$work/dhclient.leases" vdev \
    >"$work/dhclient.log" 2>&1 &
fi
dhclient_pid=$!

echo "== assign 192.168.77.50/25 via 192.168.77.1 to $device_mac"
out=$(as_user "$work/bin/tarnwick-e2e" assign "vsrv - E2E LAN" 192.168.77.50 255.255.255.128 192.168.77.1) ||
  fail "driver: $out"
echo "$out"
[ "$(field selected_mac "$out")" = "$device_mac" ] || fail "Selected MAC is not the device's"
[ "$(field message "$out")" = "New IP Assigned" ] || fail "message area: $(field message "$out")"
ip -n "$dev" -4 addr show dev vdev | grep -q 'inet 192.168.77.50/25' || fail "device has no 192.168.77.50/25"
ip -n "$dev" route show default | grep -q 'default via 192.168.77.1 dev vdev' || fail "device has no default route"
ini=$e2e_config/Tarnwick.ini
[ "$(field settings "$out")" = "$ini" ] || fail "settings path $(field settings "$out"), expected $ini"
grep -Eq '^IP *= *192\.168\.77\.50' "$ini" || fail "settings file lacks IP=192.168.77.50"
grep -Eq '^SUBNET *= *255\.255\.255\.128' "$ini" || fail "settings file lacks SUBNET"
data=$e2e_data
grep -q "^$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,\$" "$data/relations.csv" ||
  fail "Write did not add the device to the relation list: $(cat "$data/relations.csv" 2>/dev/null)"
# ... then the device's maker, host name and vendor class.
grep -q ",write,$device_mac,192.168.77.50,255.255.255.128,192.168.77.1,assigned," "$data/history.csv" ||
  fail "history has no line for the Write: $(cat "$data/history.csv" 2>/dev/null)"

if [ "$device_client" = udhcpc ]; then
  # The row as the operator saw it before the Write, and the history beside the result.
  [ "$(field row_maker "$out")" = "WAGO Kontakttechnik GmbH" ] || fail "Maker column: $(field row_maker "$out")"
  [ "$(field row_kind "$out")" = DHCP ] || fail "Kind column: $(field row_kind "$out")"
  [ "$(field row_host_name "$out")" = press-7 ] || fail "Host Name column: $(field row_host_name "$out")"
  [ "$(field row_vendor_class "$out")" = acme-plc ] || fail "Vendor Class column: $(field row_vendor_class "$out")"
  field row_tool_tip "$out" | grep -q '^DHCP ' || fail "tool tip: $(field row_tool_tip "$out")"
  grep -q ",assigned,WAGO Kontakttechnik GmbH,press-7,acme-plc\$" "$data/history.csv" ||
    fail "history lacks the device's names: $(cat "$data/history.csv")"
  grep -q '^bound 192.168.77.50 255.255.255.128 192.168.77.1$' "$work/udhcpc.events" ||
    fail "udhcpc did not bind: $(cat "$work/udhcpc.events" 2>/dev/null)"
  kill -0 "$dhclient_pid" || fail "udhcpc is gone"
  echo "PASS"
  exit 0
fi

echo "== a second start loads the settings: the saved address selects its adapter"
out=$(as_user "$work/bin/tarnwick-e2e" selected) || fail "driver: $out"
echo "$out"
[ "$(field adapter "$out")" = "vsrv - E2E LAN" ] || fail "second start selected $(field adapter "$out")"

echo "== while it listens, no thread of the dialog holds a capability; the helper holds the socket no more"
as_user "$work/bin/tarnwick-e2e" idle 120 "$work/stop-idle" >"$work/idle.out" &
idle=$!
tw_poll 30 grep -q '^E2E pid=' "$work/idle.out" || fail "idle driver did not start"
pid=$(field pid "$(cat "$work/idle.out")")
[ -n "$pid" ] || fail "idle driver did not start"
tw_poll 30 listening_on_vsrv || fail "not listening on port 67 of vsrv: $(ip netns exec "$srv" ss -lunp)"
ip netns exec "$srv" ss -lunp | grep '%vsrv:67' | grep -q "pid=$pid," ||
  fail "the dialog does not hold port 67 of vsrv: $(ip netns exec "$srv" ss -lunp)"
e2e_no_capabilities "$pid" || fail "a thread of the dialog holds a capability"
helper_pid=$(pgrep -P "$pid" -x tarnwick-net-he || true)
[ -n "$helper_pid" ] || fail "no helper runs beside the dialog"
grep -q '^CapEff:[[:space:]]*0000000000000000$' "/proc/$helper_pid/status" || fail "the helper idles with a raised right"
[ "$(tr -d '\0' <"/proc/$helper_pid/environ")" = "" ] || fail "the helper has an environment"

echo "== the helper ends when the dialog is killed"
kill -KILL "$pid"
wait "$idle" 2>/dev/null || true
helper_gone() { ! e2e_running "$helper_pid"; }
tw_poll 10 helper_gone || fail "helper $helper_pid outlived the dialog"

echo "== with no usable adapter: the dialog stays, listens nowhere and says so"
tw_netns_add none e2e-none
e2e_as_member "$none" "$work/bin/tarnwick-e2e" status 60 "$work/stop-status" >"$work/status.out" &
status_pid=$!
tw_poll 60 grep -q '^E2E message=' "$work/status.out" || fail "no message area text: $(cat "$work/status.out")"
out=$(cat "$work/status.out")
echo "$out"
[ -z "$(field box_text "$out")" ] || fail "a message box: $(field box_text "$out")"
[ "$(field message "$out")" = "Not listening: no usable adapter (Ethernet, up, with an IPv4 address)" ] ||
  fail "message area: $(field message "$out")"
ip netns exec "$none" ss -lun | grep -q ':67\b' && fail "port 67 is open with no adapter: $(ip netns exec "$none" ss -lunp)"
touch "$work/stop-status"
wait "$status_pid" || fail "the dialog did not end when asked"

echo "== outside the helper's group: the missing-rights message, then the dialog ends"
out=$(as_outsider "$work/bin/tarnwick-plain" message) || fail "driver: $out"
echo "$out"
field box_text "$out" | grep -q 'may not open BOOTP port 67' || fail "no missing-rights message"
[ "$(field box_title "$out")" = "tarnwick-plain" ] || fail "box title $(field box_title "$out")"
[ "$(field result "$out")" = "ok" ] || fail "dialog did not end with OK"

echo "PASS"
