#!/usr/bin/env bash
# Installation as an operator does it: `cmake --install` into a staging
# directory, then the Debian package built with CPack, installed with dpkg,
# started as a normal user inside a network namespace, and removed again.
#   run-package.sh BUILD_DIR
set -euo pipefail
build=$1

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test needs root (dpkg, setcap, network namespaces)"
  exit 77
fi

# The test installs the package and removes it again: never on a machine
# where dpkg knows a tarnwick package already (installed, or removed with its
# configuration kept), which the removal would take away.
known=$(dpkg-query -W -f='${db:Status-Status}' tarnwick 2>/dev/null || true)
if [ -n "$known" ] && [ "$known" != "not-installed" ]; then
  echo "SKIP: a tarnwick package is already on this machine ($known); the package test only runs where it installs its own"
  exit 77
fi

id=$$
srv=tw-pkg-srv-$id
peer=tw-pkg-peer-$id
work=$(mktemp -d /tmp/tarnwick-pkg.XXXXXX)
chmod 755 "$work"
installed=0

cleanup() {
  for ns in "$srv" "$peer"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  [ "$installed" = 1 ] && dpkg -r tarnwick >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "== cmake --install into a staging directory"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
for f in usr/bin/tarnwick usr/share/applications/tarnwick.desktop usr/share/icons/hicolor/scalable/apps/tarnwick.svg \
         usr/share/icons/hicolor/48x48/apps/tarnwick.png usr/share/icons/hicolor/256x256/apps/tarnwick.png; do
  [ -e "$work/stage/$f" ] || fail "cmake --install did not install /$f"
done
getcap "$work/stage/usr/bin/tarnwick" | grep -q 'cap_net_bind_service,cap_net_raw=p' ||
  fail "installed program lacks its capabilities: $(getcap "$work/stage/usr/bin/tarnwick")"
desktop-file-validate "$work/stage/usr/share/applications/tarnwick.desktop" || fail "desktop entry is not valid"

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
getcap /usr/bin/tarnwick | grep -q 'cap_net_bind_service,cap_net_raw=p' || fail "post-install step set no capabilities"
dpkg -L tarnwick >"$work/files"
grep -q '^/usr/share/applications/tarnwick.desktop$' "$work/files" || fail "no desktop entry in the package"

echo "== the installed program, started by a normal user in a namespace, listens on its adapter"
ip netns add "$srv"
ip netns add "$peer"
ip link add vpkg netns "$srv" type veth peer name vpeer netns "$peer"
ip -n "$srv" link set vpkg alias "Package LAN"
ip -n "$srv" addr add 192.168.78.1/24 dev vpkg
ip -n "$srv" link set vpkg up
ip -n "$peer" link set vpeer up
install -d -o nobody -g nogroup -m 700 "$work/home" "$work/run"
ip netns exec "$srv" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i HOME="$work/home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" \
  /usr/bin/tarnwick >"$work/run.log" 2>&1 &
for _ in $(seq 300); do  # 30 s at most: a shared machine may be slow
  ip netns exec "$srv" ss -lunp | grep -q '%vpkg:67' && break
  sleep 0.1
done
ip netns exec "$srv" ss -lunp | grep '%vpkg:67' || { cat "$work/run.log"; fail "tarnwick does not listen on port 67 of vpkg"; }
pid=$(ip netns pids "$srv" | head -n 1)
getpcaps "$pid" || true
grep -q '^CapEff:[[:space:]]*0000000000000000$' "/proc/$pid/status" || fail "effective set not empty while idle"
kill "$pid"

echo "== removal takes everything away"
dpkg -r tarnwick >/dev/null
installed=0
while read -r f; do
  [ -f "$f" ] && fail "$f is still there after removal"
done <"$work/files"
echo "PASS"
