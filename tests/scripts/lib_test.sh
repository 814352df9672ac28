#!/usr/bin/env bash
# scripts/lib.sh, the plumbing every script and end-to-end test stands on:
# the counts scripts/test closes with, read from a real ctest run; the skip
# status and ctest's SKIP_RETURN_CODE agreeing; usage from the comment block;
# and, as root, that a script's namespaces and what runs in them are gone
# after it fails or is killed.
#   lib_test.sh [BUILD_DIR]   (BUILD_DIR: the project's build, for its e2e tests' skip code)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../../scripts/lib.sh"
tw_help_if_asked "$@"
build=${1:-}
lib=$tw_root/scripts/lib.sh

work=$(mktemp -d /tmp/tarnwick-lib-test.XXXXXX)
remove_work() { rm -rf "$work"; }
tw_at_exit remove_work

failures=0
check() {  # name, then a command whose status is the verdict
  local name=$1
  shift
  if "$@"; then
    echo "    ok: $name"
  else
    echo "  FAIL: $name"
    failures=$((failures + 1))
  fi
}
equals() {  # expected, actual
  [ "$1" = "$2" ] || { echo "    expected: $1"; echo "    got:      $2"; return 1; }
}
contains() {  # part, actual
  case $2 in *"$1"*) ;; *) echo "    expected to contain: $1"; echo "    got: $2"; return 1 ;; esac
}
fails() {  # command...: true when it fails
  ! "$@"
}

echo "== counts from ctest's own output"
mkdir -p "$work/ctest"
cat >"$work/ctest/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(counts NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME skips_by_status COMMAND sh -c "exit 77")
set_tests_properties(skips_by_status PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_as_gtest_says COMMAND sh -c "echo '[  SKIPPED ] one'")
set_tests_properties(skips_as_gtest_says PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME fails COMMAND false)
add_test(NAME cannot_start COMMAND /nonexistent/program)
add_test(NAME is_disabled COMMAND true)
set_tests_properties(is_disabled PROPERTIES DISABLED ON)
CMAKE
cmake -S "$work/ctest" -B "$work/ctest/build" >/dev/null
(cd "$work/ctest/build" && ctest -O "$work/ctest.log" >/dev/null 2>&1) || true
# ctest's own line counts the skipped as passed ("60% tests passed"); here they are apart.
check "ctest's summary says 2 failed out of 5" grep -q '^60% tests passed, 2 tests failed out of 5$' "$work/ctest.log"
check "1 passed, 2 skipped, 2 failed (a disabled test is not counted, as ctest does not)" \
  equals "1 2 2" "$(tw_ctest_counts "$work/ctest.log")"
(cd "$work/ctest/build" && ctest -R '^passes$' -O "$work/one.log" >/dev/null 2>&1)
check "a run without skipped tests: 1 passed, 0 skipped, 0 failed" equals "1 0 0" "$(tw_ctest_counts "$work/one.log")"
printf 'Test project /x\nNo tests were found!!!\n' >"$work/none.log"
check "no summary, no counts" equals "" "$(tw_ctest_counts "$work/none.log")"
check "the line reads as scripts/test prints it" equals "1 passed, 2 skipped, 2 failed" "$(tw_counts_line 1 2 2)"

echo "== skipping: one status, which ctest takes as skipped"
cat >"$work/skips" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$lib"
tw_skip "no peer program"
SCRIPT
rc=0
bash "$work/skips" 2>"$work/skips.err" || rc=$?
check "tw_skip exits with $TW_SKIPPED" equals "$TW_SKIPPED" "$rc"
check "... and says why on standard error" grep -q "skips: skipped: no peer program" "$work/skips.err"
check "the status is ctest's usual skip code" equals 77 "$TW_SKIPPED"
if [ -n "$build" ] && [ -f "$build/CTestTestfile.cmake" ]; then
  (cd "$build" && ctest --show-only=json-v1 -R '^EndToEnd\.') >"$work/e2e.json"
  codes=$(python3 -c '
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
print(" ".join(sorted({str(p["value"]) for t in tests for p in t.get("properties", []) if p["name"] == "SKIP_RETURN_CODE"})))
print(len(tests), file=sys.stderr)' "$work/e2e.json" 2>"$work/e2e.count")
  if [ "$(cat "$work/e2e.count")" -gt 0 ]; then
    check "every end-to-end script's SKIP_RETURN_CODE is lib.sh's" equals "$TW_SKIPPED" "$codes"
  else
    echo "  (no end-to-end tests in $build: built without the dialog)"
  fi
fi

echo "== usage from the leading comment block"
cat >"$work/usage" <<SCRIPT
#!/usr/bin/env bash
# Does one thing.
#
#   usage [--flag]
#     indented text stays indented
set -euo pipefail
. "$lib"
tw_help_if_asked "\$@"
echo ran
SCRIPT
check "--help prints the block without its '# ', nothing after it" \
  equals "$(printf 'Does one thing.\n\n  usage [--flag]\n    indented text stays indented')" "$(bash "$work/usage" --help)"
check "without --help the script runs" equals ran "$(bash "$work/usage")"

if [ "$(id -u)" -ne 0 ]; then
  echo "== namespaces: left out, they need root"
  [ "$failures" -eq 0 ] || exit 1
  tw_skip "the namespace checks need root"
fi

echo "== namespaces: unique names, gone after a failure or a signal"
cat >"$work/namespaces" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$lib"
a='' b=''
tw_netns_add a libtest
tw_netns_add b libtest
tw_netns_resolv "\$a"
ip netns exec "\$a" sleep 300 </dev/null >/dev/null 2>&1 &
echo "\$a \$b \$!" >"\$1"
case \$2 in
  fail) false ;;
  wait) wait ;;
esac
SCRIPT
namespaces_gone() {  # a b sleeper
  ! ip netns list | grep -Eq "^($1|$2)( |\$)" && [ ! -e "/etc/netns/$1" ] && ! kill -0 "$3" 2>/dev/null
}
names_are_unique() {  # a b
  [ "$1" != "$2" ] && case $1 in tw-libtest-*) true ;; *) false ;; esac
}
for how in fail term; do
  : >"$work/names"
  rc=0
  if [ "$how" = fail ]; then
    bash "$work/namespaces" "$work/names" fail || rc=$?
    check "the failing script ends with its own status" equals 1 "$rc"
  else
    bash "$work/namespaces" "$work/names" wait &
    script=$!
    tw_poll 30 test -s "$work/names" || true
    kill -TERM "$script"
    wait "$script" || rc=$?
    check "the killed script ends as killed by SIGTERM" equals 143 "$rc"
  fi
  read -r a b sleeper <"$work/names" || true
  check "($how) two namespaces of one tag have names of their own" names_are_unique "$a" "$b"
  check "($how) both namespaces, their /etc/netns folder and what ran in them are gone" \
    tw_poll 30 namespaces_gone "$a" "$b" "$sleeper"
done

echo "== the end-to-end scripts' set-up (tests/e2e/lib-e2e.sh): the installed layout, the user, gone at exit"
cat >"$work/layout" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$tw_root/tests/e2e/lib-e2e.sh"
w='' ns=''
e2e_workdir w libtest
e2e_install "\$w" "tw-libtest-\$\$" /bin/sleep /bin/true tarnwick-e2e tarnwick-plain
tw_netns_add ns libtest
{
  echo "work=\$w"
  echo "group=\$e2e_group"
  echo "helper=\$(stat -c '%U:%G %a' "\$w/libexec/tarnwick/tarnwick-net-helper")"
  echo "helper_caps=\$(getcap "\$w/libexec/tarnwick/tarnwick-net-helper")"
  echo "driver_caps=\$(getcap "\$w/bin/tarnwick-e2e" "\$w/bin/tarnwick-plain")"
  echo "plain=\$(test -x "\$w/bin/tarnwick-plain" && echo yes)"
  echo "home=\$(stat -c '%U %a' "\$e2e_home")"
  echo "paths=\${e2e_config#"\$w"/} \${e2e_data#"\$w"/}"
  echo "member=\$(e2e_as_member "\$ns" id -Gn | tr ' ' '\n' | grep -c "^\$e2e_group\\\$")"
  echo "outsider=\$(e2e_as_outsider "\$ns" id -Gn | tr ' ' '\n' | grep -c "^\$e2e_group\\\$" || true)"
  echo "user=\$(e2e_as_member "\$ns" id -un)"
  echo "env=\$(FROM_CALLER=1 e2e_as_member "\$ns" env | cut -d= -f1 | sort | tr '\n' ' ')"
  ip -n "\$ns" link add v0 address 02:00:00:00:00:42 type veth peer name v1
  echo "mac=\$(e2e_mac "\$ns" v0)"
} >"\$1"
false
SCRIPT
rc=0
bash "$work/layout" "$work/layout.out" >"$work/layout.err" 2>&1 || rc=$?
layout() { sed -n "s/^$1=//p" "$work/layout.out"; }
check "the layout script failed at its end, as written" equals 1 "$rc"
check "the helper is root:GROUP 0750" equals "root:$(layout group) 750" "$(layout helper)"
check "... and carries its two capabilities" contains "cap_net_bind_service,cap_net_raw=p" "$(layout helper_caps)"
check "the driver, under each name, carries none" equals "" "$(layout driver_caps)"
check "the driver is installed under every name given" equals yes "$(layout plain)"
check "the user's home is nobody's, 0700" equals "nobody 700" "$(layout home)"
check "settings and data folders as the program finds them" \
  equals "home/.config/tarnwick home/.local/share/tarnwick" "$(layout paths)"
check "the member runs as nobody in the helper's group" equals "nobody 1" "$(layout user) $(layout member)"
check "the outsider is not in the group" equals 0 "$(layout outsider)"
check "the user's environment is its own, nothing of the caller's" \
  equals "HOME LANG PATH QT_QPA_PLATFORM XDG_RUNTIME_DIR " "$(layout env)"
check "a link's MAC, read in its namespace" equals "02:00:00:00:00:42" "$(layout mac)"
check "the work folder is gone after the failure" test ! -e "$(layout work)"
check "the group is gone after the failure" sh -c "! getent group '$(layout group)' >/dev/null"

echo "== the end-to-end checks of a process and of a driver's output"
# shellcheck source=tests/e2e/lib-e2e.sh
. "$tw_root/tests/e2e/lib-e2e.sh"
setpriv --reuid=nobody --regid=nogroup --clear-groups sleep 300 &
unprivileged=$!
sleep 300 &
privileged=$!
# A child that ends and is never reaped: its parent becomes a sleep.
bash -c 'sh -c "exit 0" & echo $! >"$1"; exec sleep 300' zombie "$work/zombie" &
parent=$!
quiet_no_capabilities() { e2e_no_capabilities "$1" >/dev/null; }
check "a process of nobody holds no capability" tw_poll 30 quiet_no_capabilities "$unprivileged"
check "root's process does hold some, and says which" fails quiet_no_capabilities "$privileged"
check "... printing its thread's capability lines" contains "CapEff:" "$(e2e_no_capabilities "$privileged" || true)"
check "a live process runs" e2e_running "$privileged"
zombie=''
is_zombie() {
  zombie=$(cat "$work/zombie" 2>/dev/null) && [ -n "$zombie" ] &&
    [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$zombie/status" 2>/dev/null)" = Z ]
}
check "a child that ended unreaped is a zombie" tw_poll 30 is_zombie
check "an ended process that is not reaped yet does not run" fails e2e_running "$zombie"
kill "$privileged" "$unprivileged" "$parent"
wait "$privileged" "$unprivileged" "$parent" 2>/dev/null || true
check "a process that is gone does not run either" fails e2e_running "$privileged"
check "a driver's field: the first line's value, '=' and spaces kept" \
  equals "a = b c" "$(e2e_field message "$(printf 'E2E other=x\nE2E message=a = b c\nE2E message=second\n')")"
check "a field the driver did not print is empty" equals "" "$(e2e_field missing "E2E message=x")"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
