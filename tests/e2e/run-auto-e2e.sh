#!/usr/bin/env bash
# Automatic answers end to end: the real dialog, started as an unprivileged
# member of the helper's group inside a server namespace, with a relation list
# of two devices and "Answer listed devices automatically" ticked. Two ISC
# dhclients behind a bridge ask for addresses; the operator picks the adapter,
# opens the relation list and clicks nothing else. Everything happens inside
# namespaces this script creates and removes.
#   run-auto-e2e.sh E2E_DRIVER NET_HELPER
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../../scripts/lib.sh"
tw_help_if_asked "$@"
driver=$1
helper=$2

tw_need_root "network namespaces, setcap, setpriv"

id=$$
work=$(mktemp -d /tmp/tarnwick-auto-e2e.XXXXXX)
chmod 755 "$work"
group=tw-auto-$id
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
  for i in 0 1; do [ -f "$work/dhclient$i.log" ] && { echo "--- dhclient $i:"; tail -n 15 "$work/dhclient$i.log"; }; done
  exit 1
}
field() { sed -n "s/^E2E $1=//p" <<<"$2" | head -n 1; }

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
  macs+=("$(ip -n "$ns" -o link show vdev | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')")
done

# --- the installed layout, as run-e2e.sh makes it
groupadd "$group"
install -d -m 755 "$work/bin" "$work/libexec" "$work/libexec/tarnwick" "$work/run"
install -m 755 "$driver" "$work/bin/tarnwick-e2e"
install -o root -g "$group" -m 750 "$helper" "$work/libexec/tarnwick/tarnwick-net-helper"
setcap cap_net_bind_service,cap_net_raw+p "$work/libexec/tarnwick/tarnwick-net-helper"
install -d -o nobody -g nogroup -m 700 "$work/home" "$work/run/user"

# --- the user's relation list and the ticked box, as an earlier run left them
data=$work/home/.local/share/tarnwick
install -d -o nobody -g nogroup "$work/home/.local" "$work/home/.local/share" "$data" \
  "$work/home/.config" "$work/home/.config/tarnwick"
cat >"$data/relations.csv" <<PLAN
mac,ip,mask,gateway,name
${macs[0]},192.168.77.50,255.255.255.128,192.168.77.1,first
${macs[1]},192.168.77.51,255.255.255.128,,second
PLAN
printf '[RELATIONS]\nAUTO_ANSWER=1\n' >"$work/home/.config/tarnwick/Tarnwick.ini"
chown nobody:nogroup "$data/relations.csv" "$work/home/.config/tarnwick/Tarnwick.ini"

# --- the devices: ISC dhclient with its default script (address and default route)
for i in 0 1; do
  tw_netns_resolv "${devs[$i]}"
  ip netns exec "${devs[$i]}" dhclient -4 -1 -v -d -pf "$work/dhclient$i.pid" -lf "$work/dhclient$i.leases" vdev \
    >"$work/dhclient$i.log" 2>&1 &
  pids+=($!)
done

echo "== automatic answers for ${macs[0]} and ${macs[1]}"
user_env=(env -i HOME="$work/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run/user" LANG=C.UTF-8)
out=$(ip netns exec "$srv" setpriv --reuid=nobody --regid=nogroup --groups="$group" "${user_env[@]}" \
  "$work/bin/tarnwick-e2e" auto "br0 - E2E LAN" 90) || fail "driver: $out"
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
