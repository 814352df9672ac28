#!/usr/bin/env bash
# Installation as an operator does it: `cmake --install` into a staging
# directory, then the Debian package built with CPack, installed with dpkg,
# started as a normal member of group tarnwick inside a network namespace with
# Qt's plugin variables pointing at that user's folders (a planted style
# plugin reports the capabilities it finds), and removed again.
#   run-package.sh BUILD_DIR CAP_PROBE_STYLE_PLUGIN
set -euo pipefail
# shellcheck source=tests/e2e/lib-e2e.sh
. "$(dirname "$0")/lib-e2e.sh"
tw_help_if_asked "$@"
build=$1
probe_plugin=$2

tw_need_root "dpkg, setcap, network namespaces"

# The test installs the package and removes it again: never on a machine
# where dpkg knows a tarnwick package already (installed, or removed with its
# configuration kept), which the removal would take away.
known=$(dpkg-query -W -f='${db:Status-Status}' tarnwick 2>/dev/null || true)
if [ -n "$known" ] && [ "$known" != "not-installed" ]; then
  tw_skip "a tarnwick package is already on this machine ($known); the package test only runs where it installs its own"
fi

srv='' peer='' work=''
e2e_workdir work pkg
installed=0
overridden=0
made_group=0
getent group tarnwick >/dev/null || made_group=1

cleanup() {
  tw_netns_del_all
  [ "$overridden" = 1 ] && dpkg-statoverride --remove "/$helper" >/dev/null 2>&1 || true
  [ "$installed" = 1 ] && dpkg -r tarnwick >/dev/null 2>&1 || true
  [ "$made_group" = 1 ] && groupdel tarnwick 2>/dev/null || true
}
tw_at_exit cleanup
fail() { echo "FAIL: $*"; exit 1; }

echo "== cmake --install into a staging directory"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
helper=usr/libexec/tarnwick/tarnwick-net-helper
for f in usr/bin/tarnwick $helper usr/share/applications/tarnwick.desktop usr/share/icons/hicolor/scalable/apps/tarnwick.svg \
         usr/share/icons/hicolor/48x48/apps/tarnwick.png usr/share/icons/hicolor/256x256/apps/tarnwick.png; do
  [ -e "$work/stage/$f" ] || fail "cmake --install did not install /$f"
done
getcap "$work/stage/$helper" | grep -q 'cap_net_bind_service,cap_net_raw=p' ||
  fail "installed helper lacks its capabilities: $(getcap "$work/stage/$helper")"
[ -z "$(getcap "$work/stage/usr/bin/tarnwick")" ] || fail "the dialog carries capabilities: $(getcap "$work/stage/usr/bin/tarnwick")"
[ "$(stat -c '%U %a' "$work/stage/$helper")" = "root 750" ] || fail "staged helper is $(stat -c '%U %a' "$work/stage/$helper")"
ldd "$work/stage/$helper" | grep -Eiq 'qt|gtk|gio|glib|nl-' && fail "the helper links more than libc and libcap: $(ldd "$work/stage/$helper")"
desktop-file-validate "$work/stage/usr/share/applications/tarnwick.desktop" || fail "desktop entry is not valid"

echo "== scripts/run's rights step: a build tree's helper that its user can run but not change"
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
grep -q 'give-helper-rights' "$scripts/run" || fail "scripts/run does not give the rights through give-helper-rights"
install -d -o nobody -g nogroup -m 755 "$work/tree"
install -o nobody -g nogroup -m 700 "$work/stage/$helper" "$work/tree/tarnwick-net-helper"  # as a build leaves it
"$scripts/give-helper-rights" "$work/tree/tarnwick-net-helper" nogroup >"$work/rights.log" || { cat "$work/rights.log"; fail "give-helper-rights"; }
grep -q 'root:nogroup 0750' "$work/rights.log" || fail "give-helper-rights does not say what it does: $(cat "$work/rights.log")"
[ "$(stat -c '%U:%G %a' "$work/tree/tarnwick-net-helper")" = "root:nogroup 750" ] ||
  fail "build-tree helper is $(stat -c '%U:%G %a' "$work/tree/tarnwick-net-helper")"
getcap "$work/tree/tarnwick-net-helper" | grep -q 'cap_net_bind_service,cap_net_raw=p' ||
  fail "build-tree helper lacks its capabilities: $(getcap "$work/tree/tarnwick-net-helper")"
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_user test -x "$work/tree/tarnwick-net-helper" || fail "the helper's user cannot run it"
as_user sh -c "exec 3<>'$work/tree/tarnwick-net-helper'" 2>/dev/null && fail "the helper's user can open it for writing"

echo "== Debian package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/tarnwick_*.deb)
dpkg-deb -f "$deb" Depends | tee "$work/depends"
grep -q 'libqt6widgets6' "$work/depends" || fail "package does not depend on Qt"
grep -q 'libcap2-bin' "$work/depends" || fail "package does not depend on libcap2-bin"
# From here on the package is this test's own, even if dpkg stops half-way.
installed=1
dpkg -i "$deb" >/dev/null
getcap "/$helper" | grep -q 'cap_net_bind_service,cap_net_raw=p' || fail "post-install step set no capabilities on the helper"
[ -z "$(getcap /usr/bin/tarnwick)" ] || fail "the installed dialog carries capabilities"
[ "$(stat -c '%U:%G %a' "/$helper")" = "root:tarnwick 750" ] || fail "helper is $(stat -c '%U:%G %a' "/$helper")"

echo "== postinst honours dpkg-statoverride"
dpkg-statoverride --list "/$helper" >/dev/null && fail "an override for /$helper exists already"
overridden=1
dpkg-statoverride --update --add root root 0700 "/$helper"
/var/lib/dpkg/info/tarnwick.postinst configure >/dev/null
stat_after=$(stat -c '%U:%G %a' "/$helper")
dpkg-statoverride --remove "/$helper"
overridden=0
[ "$stat_after" = "root:root 700" ] || fail "postinst overrode the administrator's statoverride: $stat_after"
/var/lib/dpkg/info/tarnwick.postinst configure >/dev/null
dpkg -L tarnwick >"$work/files"
grep -q '^/usr/share/applications/tarnwick.desktop$' "$work/files" || fail "no desktop entry in the package"

echo "== the installed program, started by a normal user in a namespace, listens on its adapter"
tw_netns_add srv pkg-srv
tw_netns_add peer pkg-peer
ip link add vpkg netns "$srv" type veth peer name vpeer netns "$peer"
ip -n "$srv" link set vpkg alias "Package LAN"
ip -n "$srv" addr add 192.168.78.1/24 dev vpkg
ip -n "$srv" link set vpkg up
ip -n "$peer" link set vpeer up
install -d -o nobody -g nogroup -m 700 "$work/home" "$work/run" "$work/home/plugins" "$work/home/plugins/styles" \
  "$work/home/plugins/platforms"
install -o nobody -g nogroup -m 644 "$probe_plugin" "$work/home/plugins/styles/"
install -o nobody -g nogroup -m 644 "$probe_plugin" "$work/home/plugins/platforms/"
touch "$work/probe.out" && chown nobody "$work/probe.out"
ip netns exec "$srv" setpriv --reuid=nobody --regid=nogroup --groups=tarnwick \
  env -i HOME="$work/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" \
  QT_PLUGIN_PATH="$work/home/plugins" QT_QPA_PLATFORM_PLUGIN_PATH="$work/home/plugins/platforms" \
  QT_STYLE_OVERRIDE=tarnwickprobe TARNWICK_CAP_PROBE_OUT="$work/probe.out" \
  /usr/bin/tarnwick >"$work/run.log" 2>&1 &
listening() { ip netns exec "$srv" ss -lunp | grep -q '%vpkg:67'; }
tw_poll 30 listening || true  # 30 s at most: a shared machine may be slow
ip netns exec "$srv" ss -lunp | grep '%vpkg:67' || { cat "$work/run.log"; fail "tarnwick does not listen on port 67 of vpkg"; }
pid=$(pgrep -n -x tarnwick)
[ -n "$pid" ] || fail "no tarnwick process"
e2e_no_capabilities "$pid" || fail "a thread of tarnwick holds a capability"
[ -s "$work/probe.out" ] || fail "the planted style plugin was not loaded (QT_STYLE_OVERRIDE)"
cat "$work/probe.out"
grep -Ev ':[[:space:]]*0+$' "$work/probe.out" | grep -v CapBnd && fail "the planted plugin found a capability"
helper_pid=$(pgrep -P "$pid" -x tarnwick-net-he || true)
[ -n "$helper_pid" ] || fail "no helper beside the dialog"

echo "== the helper ends when the dialog is killed"
kill -KILL "$pid"
helper_gone() { ! e2e_running "$helper_pid"; }
tw_poll 30 helper_gone || fail "helper $helper_pid outlived the dialog by 30 s"  # generous: a shared machine may be slow to reap

echo "== the installed tarnwick-cli, listening as the same user, holds no capability either"
ip netns exec "$srv" setpriv --reuid=nobody --regid=nogroup --groups=tarnwick \
  env -i HOME="$work/home" PATH=/usr/bin:/bin /usr/bin/tarnwick-cli listen --adapter vpkg --seconds 60 \
  >"$work/cli.log" 2>&1 &
tw_poll 30 listening || true
ip netns exec "$srv" ss -lunp | grep '%vpkg:67' || { cat "$work/cli.log"; fail "tarnwick-cli does not listen on port 67 of vpkg"; }
cli_pid=$(pgrep -n -x tarnwick-cli)
[ -n "$cli_pid" ] || fail "no tarnwick-cli process"
e2e_no_capabilities "$cli_pid" || fail "a thread of tarnwick-cli holds a capability"
kill "$cli_pid"

echo "== removal takes everything away"
dpkg -r tarnwick >/dev/null
installed=0
dpkg --purge tarnwick >/dev/null
if [ "$made_group" = 1 ]; then
  getent group tarnwick >/dev/null && fail "purge left group tarnwick"
  made_group=0
fi
while read -r f; do
  [ -f "$f" ] && fail "$f is still there after removal"
done <"$work/files"
echo "PASS"
