# shellcheck shell=bash
# What the end-to-end scripts share, on top of scripts/lib.sh (which it
# sources; source it first thing, before the script changes directory):
#   . "$(dirname "$0")/lib-e2e.sh"
# A private work folder; the installed layout an operator's machine has; the
# unprivileged user who runs the dialog there; what a driver printed; and what
# a process holds.

# Once only: sourced again, lib.sh would forget the clean-up steps it holds.
# shellcheck source=scripts/lib.sh
declare -F tw_at_exit >/dev/null || . "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# --- the work folder: readable by the test's user, removed at exit
e2e_work_dirs=()
e2e_workdir() {  # VAR TAG: makes /tmp/tarnwick-TAG.XXXXXX, its name in VAR
  local dir
  dir=$(mktemp -d "/tmp/tarnwick-$2.XXXXXX")
  chmod 755 "$dir"
  [ "${#e2e_work_dirs[@]}" -gt 0 ] || tw_at_exit e2e_remove_work_dirs
  e2e_work_dirs+=("$dir")
  printf -v "$1" '%s' "$dir"
}
e2e_remove_work_dirs() {
  # What runs in the namespaces may still write there.
  tw_netns_del_all
  local dir
  for dir in "${e2e_work_dirs[@]}"; do rm -rf "$dir"; done
  e2e_work_dirs=()
}

# --- the installed layout, as the package makes it, under WORK: the driver in
# bin/ without any capability, the helper with its two in libexec/tarnwick/,
# root:GROUP 0750; bin/ is not the user's, so settings go to the user's
# config. The user (nobody, a member of GROUP) has a home and a runtime folder.
# Sets e2e_root, e2e_group, e2e_home, e2e_config (the user's Tarnwick.ini
# folder), e2e_data (relation list and history) and e2e_user_env (the user's
# whole environment, as a command prefix); GROUP is removed at exit.
e2e_install() {  # WORK GROUP HELPER DRIVER NAME...: the driver installed as bin/NAME, for each NAME
  local name
  e2e_root=$1 e2e_group=$2
  local helper=$3 driver=$4
  shift 4
  groupadd "$e2e_group"
  tw_at_exit e2e_remove_group
  install -d -m 755 "$e2e_root/bin" "$e2e_root/libexec" "$e2e_root/libexec/tarnwick" "$e2e_root/run"
  for name in "$@"; do install -m 755 "$driver" "$e2e_root/bin/$name"; done
  install -o root -g "$e2e_group" -m 750 "$helper" "$e2e_root/libexec/tarnwick/tarnwick-net-helper"
  setcap cap_net_bind_service,cap_net_raw+p "$e2e_root/libexec/tarnwick/tarnwick-net-helper"
  e2e_home=$e2e_root/home
  # shellcheck disable=SC2034 # for the scripts that source this
  e2e_config=$e2e_home/.config/tarnwick
  # shellcheck disable=SC2034
  e2e_data=$e2e_home/.local/share/tarnwick
  install -d -o nobody -g nogroup -m 700 "$e2e_home" "$e2e_root/run/user"
  e2e_user_env=(env -i HOME="$e2e_home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen
                XDG_RUNTIME_DIR="$e2e_root/run/user" LANG=C.UTF-8)
}
e2e_remove_group() { groupdel "$e2e_group" 2>/dev/null || true; }

# --- the user: nobody, with an environment of its own only (no caller's variables)
e2e_as_member() {  # NS program args...: inside NS as nobody, a member of the helper's group
  local ns=$1
  shift
  ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --groups="$e2e_group" "${e2e_user_env[@]}" "$@"
}
e2e_as_outsider() {  # NS program args...: the same without the group
  local ns=$1
  shift
  ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "${e2e_user_env[@]}" "$@"
}

# --- what the driver printed, and what the segment holds
e2e_field() {  # KEY TEXT: the value of the first "E2E KEY=value" line in TEXT
  sed -n "s/^E2E $1=//p" <<<"$2" | head -n 1
}
e2e_mac() {  # NS LINK: the MAC of LINK inside NS
  ip -n "$1" -o link show "$2" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p'
}

# --- processes
e2e_no_capabilities() {  # PID: every thread holds no capability at all (else prints the thread's and fails)
  local task
  for task in /proc/"$1"/task/*; do
    if ! grep -Eq '^CapPrm:[[:space:]]*0+$' "$task/status" || ! grep -Eq '^CapEff:[[:space:]]*0+$' "$task/status" ||
      ! grep -Eq '^CapAmb:[[:space:]]*0+$' "$task/status"; then
      echo "$task:"
      grep Cap "$task/status"
      return 1
    fi
  done
}
e2e_running() {  # PID: alive and not a zombie
  case $(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null) in ''|Z) return 1 ;; esac
}
