# shellcheck shell=bash
# Shared plumbing of scripts/* and tests/e2e/*.sh; sourced, never run:
#   . "$(dirname "$0")/lib.sh"        (tests/e2e: "$(dirname "$0")/../../scripts/lib.sh")
# Source it before the script changes directory: it reads the script's own
# path from $0. It takes the EXIT trap over: register clean-up steps with
# tw_at_exit, never with trap. At exit, also after a failure or a signal, it
# ends the script's background jobs, runs those steps (the last registered
# first) and removes the script's namespaces.

# Exit status of a script that skips, for want of root or of a program:
# ctest counts it as skipped (cmake/ScriptTests.cmake reads this line).
TW_SKIPPED=77

tw_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tw_script=$(realpath -- "$0")
tw_name=${tw_script#"$tw_root"/}

# --- usage: the comment block at the top of the script, without its "# "
tw_usage() {
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$tw_script"
}
# For scripts without options of their own: -h or --help as the first argument.
tw_help_if_asked() {  # "$@"
  case ${1:-} in -h|--help) tw_usage; exit 0 ;; esac
}

# --- skipping
tw_skip() {  # reason: says why on standard error and exits with TW_SKIPPED
  echo "$tw_name: skipped: $*" >&2
  exit "$TW_SKIPPED"
}
tw_need_root() {  # what root is needed for
  [ "$(id -u)" -eq 0 ] || tw_skip "needs root ($*)"
}

# --- clean-up at exit, also after a failure or a signal
tw_exit_steps=()
tw_at_exit() {  # function: run at exit, the last registered first
  tw_exit_steps+=("$1")
}
tw_run_exit_steps() {
  local i pid
  set +e
  # The script's own background jobs first: one that has not entered its
  # namespace yet would escape the namespace's kill and outlive the script.
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
  for ((i = ${#tw_exit_steps[@]} - 1; i >= 0; i--)); do "${tw_exit_steps[i]}"; done
  tw_netns_del_all
}
trap tw_run_exit_steps EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# --- network namespaces of this run: unique names, removed at exit
tw_namespaces=()
tw_netns_add() {  # VAR TAG: makes namespace tw-TAG-<pid>-<n> with its loopback up, its name in VAR
  local name tries=0
  while :; do
    name=tw-$2-$$-$RANDOM
    ip netns add "$name" 2>/dev/null && break
    # Taken by another run (or no right to make one): a new name, a few times.
    tries=$((tries + 1))
    if [ "$tries" -ge 5 ]; then ip netns add "$name"; return 1; fi
  done
  tw_namespaces+=("$name")
  ip -n "$name" link set lo up
  printf -v "$1" '%s' "$name"
}
tw_netns_resolv() {  # NS: an empty resolv.conf inside NS (ip netns exec puts it over the host's)
  mkdir -p "/etc/netns/$1"
  : >"/etc/netns/$1/resolv.conf"
}
# Ends what runs in this run's namespaces and removes them. Runs at exit
# anyway; a clean-up step that needs them gone first calls it itself.
tw_netns_del_all() {
  local ns
  for ns in "${tw_namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  tw_namespaces=()
  return 0
}

# --- waiting: polls against a deadline, never a fixed sleep
tw_poll() {  # SECONDS command...: true once the command succeeds, false after SECONDS
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# --- the machine a measurement ran on
tw_banner() {
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
  tw_load_average start
}
tw_load_average() {  # when: "start" or "end"
  echo "== load average at $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# --- test counts
# From ctest's output (its -O log): "PASSED SKIPPED FAILED", nothing when it
# printed no summary. ctest counts a skipped test as passed; here it is not.
tw_ctest_counts() {  # log
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$/ { failed = $4; total = $9; skipped = 0; seen = 1; next }
    /^The following tests did not run:$/ { listing = seen; next }
    listing && /^\t/ { if (/ \(Skipped\)$/) skipped++; next }
    { listing = 0 }
    END { if (seen) print total - failed - skipped, skipped, failed }' "$1"
}
tw_counts_line() {  # passed skipped failed
  echo "$1 passed, $2 skipped, $3 failed"
}
