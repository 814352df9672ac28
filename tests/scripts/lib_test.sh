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

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
