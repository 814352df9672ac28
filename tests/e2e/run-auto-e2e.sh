#!/usr/bin/env bash
# Automatic answers end to end: the real dialog, started as an unprivileged
# member of the helper's group inside a server namespace, with a relation list
# of two devices and "Answer listed devices automatically" ticked. Two ISC
# dhclients behind a bridge ask for addresses; the operator picks the adapter,
# opens the relation list and clicks nothing else. Everything happens inside
# namespaces this script creates and removes.
#   run-auto-e2e.sh E2E_DRIVER NET_HELPER
set -euo pipefail
# shellcheck source=tests/e2e/lib-e2e.sh
. "$(dirname "$0")/lib-e2e.sh"
tw_help_if_asked "$@"
driver=$1
helper=$2

tw_need_root "network namespaces, setcap, setpriv"

work=''
e2e_workdir work auto-e2e

fail() {
  echo "FAIL: $*"
  for i in 0 1; do [ -f "$work/dhclient$i.log" ] && { echo "--- dhclient $i:"; tail -n 15 "$work/dhclient$i.log"; }; done
  exit 1
}
field() { e2e_field "$@"; }

# --- the segment: a bridge in the server namespace (named, so it is listed), a device namespace on each port
srv='' devs=('' '')
tw_netns_add srv auto-srv
ip -n "$srv" link add br0 type bridge
ip -n "$srv" link set br0 alias "E2E LAN"
ip -n "$srv" addr add 192.168.77.1/25 dev br0
ip -n "$srv" link set br0 up
macs=()
for i in 0 1; do
  tw_netns_add ns "auto-d$((i + 1))"
  devs[i]=$ns
  ip link add "p$i" netns "$srv" type veth peer name vdev netns "$ns"
  ip -n "$srv" link set "p$i" master br0
  ip -n "$srv" link set "p$i" up
  ip -n "$ns" link set vdev up
  macs+=("$(e2e_mac "$ns" vdev)")
done

# --- the installed layout
e2e_install "$work" "tw-auto-$$" "$helper" "$driver" tarnwick-e2e

# --- the user's relation list and the ticked box, as an earlier run left them
data=$e2e_data
install -d -o nobody -g nogroup "$e2e_home/.local" "$e2e_home/.local/share" "$data" \
  "$e2e_home/.config" "$e2e_config"
cat >"$data/relations.csv" <<PLAN
mac,ip,mask,gateway,name
${macs[0]},192.168.77.50,255.255.255.128,192.168.77.1,first
${macs[1]},192.168.77.51,255.255.255.128,,second
PLAN
printf '[RELATIONS]\nAUTO_ANSWER=1\n' >"$e2e_config/Tarnwick.ini"
chown nobody:nogroup "$data/relations.csv" "$e2e_config/Tarnwick.ini"

# --- the devices: ISC dhclient with its default script (address and default route)
for i in 0 1; do
  tw_netns_resolv "${devs[$i]}"
  ip netns exec "${devs[$i]}" dhclient -4 -1 -v -d -pf "$work/dhclient$i.pid" -lf "$work/dhclient$i.leases" vdev \
    >"$work/dhclient$i.log" 2>&1 &
done

echo "== automatic answers for ${macs[0]} and ${macs[1]}"
out=$(e2e_as_member "$srv" "$work/bin/tarnwick-e2e" auto "br0 - E2E LAN" 90) || fail "driver: $out"
echo "$out"
[ "$(field window "$out")" = shown ] || fail "Ctrl+L showed no relation list"
[ "$(field auto_answer "$out")" = on ] || fail "the remembered choice was not loaded"
[ "$(field all_assigned "$out")" = yes ] || fail "not every listed device was assigned"
[ "$(grep -c '^E2E shown=assigned ' <<<"$out")" -eq 2 ] || fail "the window does not show both assigned"
[ "$(field ticks_while_checking "$out")" -gt 0 ] || fail "the dialog did not run while a device's check ran"

ip -n "${devs[0]}" -4 addr show dev vdev | grep -q 'inet 192.168.77.50/25' || fail "first device has no 192.168.77.50/25"
ip -n "${devs[0]}" route show default | grep -q 'default via 192.168.77.1 dev vdev' || fail "first device has no route"
ip -n "${devs[1]}" -4 addr show dev vdev | grep -q 'inet 192.168.77.51/25' || fail "second device has no 192.168.77.51/25"
ip -n "${devs[1]}" route show default | grep -q default && fail "second device got a router it was not planned"

history=$data/history.csv
for mac in "${macs[@]}"; do
  # ... the result, then the device's maker (a veth's random MAC has none), host name and vendor class
  grep -q ",auto,$mac,.*,assigned,local (random),[^,]*,[^,]*$" "$history" ||
    fail "history has no automatic answer for $mac: $(cat "$history" 2>/dev/null)"
done
echo "PASS"
