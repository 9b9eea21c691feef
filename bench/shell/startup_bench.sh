#!/usr/bin/env bash
# Start-up time and memory of Pelorin beside Qt Designer, measured the same
# way in the same run, on its own Xvfb (printed, never asserted):
#   - start to login window: from exec until the window is viewable on the X
#     server, median of 10 starts (one warm-up start first, as a user's
#     second start finds its settings);
#   - RSS and PSS summed over the program and its web-engine processes after
#     60 s idle in an offline lesson with 30 tablets (Designer: 60 s idle
#     after its window is up).
# Goals: login window < 1 s, < 250 MB. Needs root (network namespaces: the
# login window searches the LAN for a classroom server) and a Release build
# (scripts/run builds one).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
runs=${RUNS:-10}
idle=${IDLE_SECONDS:-60}
program_built=$root/build/release/Pelorin/Pelorin
sim=$root/build/release/sim/pelorin-sim
[ -x "$program_built" ] && [ -x "$sim" ] || { echo "build the Release folder first (scripts/run)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for its network namespaces" >&2; exit 1; }
for tool in xwininfo xdotool designer Xvfb; do command -v $tool >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }; done

work=$(mktemp -d /tmp/pelorin-bench-XXXXXX)
ns_c=plr-bench-c-$$
ns_s=plr-bench-s-$$
pids=()
cleanup() {
  set +e
  for ns in $ns_c $ns_s; do for p in $(ip netns pids $ns 2>/dev/null); do kill -9 "$p"; done; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  ip netns del $ns_c 2>/dev/null; ip netns del $ns_s 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done

ip netns add $ns_c; ip netns add $ns_s
ip -n $ns_c link set lo up; ip -n $ns_s link set lo up
ip -n $ns_c link add plrbc type veth peer name plrbs netns $ns_s
ip -n $ns_c addr add 10.232.0.1/24 brd + dev plrbc; ip -n $ns_s addr add 10.232.0.2/24 brd + dev plrbs
ip -n $ns_c link set plrbc up; ip -n $ns_s link set plrbs up

mkdir -p "$work/program" "$work/home"
cp "$program_built" "$work/program/Pelorin"
printf '[Domain]\nurl=http://localhost\ntest=true\n[Mqtt]\nurl=localhost\n[Login]\nreachabilityHost=localhost\n[Log]\nenable=false\n' \
  >"$work/program/KvConfig.ini"
env_common=(HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_XCB_GL_INTEGRATION=none QTWEBENGINE_DISABLE_SANDBOX=1)
chmod 700 "$work/home"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
viewable() { xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable'; }
# Starts a command, prints the milliseconds until a window of that name is viewable; leaves its pid in $started.
time_to_window() {
  local name=$1; shift
  local t0; t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  started=$!
  for _ in $(seq 3000); do viewable "$name" && break; sleep 0.005; done
  echo $(( $(now_ms) - t0 ))
}
# Ends a process and its children and waits until no window of that name is left.
stop() {
  local kids; kids=$(pgrep -P "$1" || true)
  kill -9 "$1" $kids 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for _ in $(seq 400); do viewable "$2" || break; sleep 0.01; done
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2))}'; }
# RSS and PSS in MB of a process and all its descendants.
memory() {
  local all=($1) queue=($1)
  while [ ${#queue[@]} -gt 0 ]; do
    local p=${queue[0]}; queue=("${queue[@]:1}")
    for c in $(pgrep -P "$p"); do all+=($c); queue+=($c); done
  done
  local rss=0 pss=0
  for p in "${all[@]}"; do
    read -r r s < <(awk '/^Rss:/{r=$2} /^Pss:/{s=$2} END{print r+0, s+0}' /proc/$p/smaps_rollup 2>/dev/null || echo "0 0")
    rss=$((rss + r)); pss=$((pss + s))
  done
  echo "$((rss / 1024)) $((pss / 1024)) ${#all[@]}"
}

# exec: the background job's pid is the program's own.
pelorin() { exec ip netns exec $ns_c env "${env_common[@]}" DISPLAY="$DISPLAY" "$work/program/Pelorin"; }
designer_run() { exec env "${env_common[@]}" DISPLAY="$DISPLAY" designer; }

# Start-up.
declare -A times
for who in Pelorin designer; do
  if [ $who = Pelorin ]; then cmd=pelorin; name="岚序PAD教学"; else cmd=designer_run; name="Qt Designer"; fi
  time_to_window "$name" $cmd >"$work/t"; stop $started "$name"   # warm-up
  list=()
  for _ in $(seq $runs); do
    time_to_window "$name" $cmd >"$work/t"; stop $started "$name"
    list+=($(cat "$work/t"))
  done
  times[$who]=$(printf '%s\n' "${list[@]}" | median)
done

# Memory after idling: Pelorin in an offline lesson with 30 tablets.
ip netns exec $ns_s "$sim" classroom --address 10.232.0.2 --tablets 30 >"$work/classroom.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q 'ready classroom' "$work/classroom.log" && break; sleep 0.1; done
time_to_window "岚序PAD教学" pelorin >"$work/t"
prog=$started
sleep 3 # the login window's first LAN search round
win=$(xwininfo -name "岚序PAD教学" | awk '/Window id:/{print $4}')
read -r wx wy < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
xdotool mousemove $((wx + 643)) $((wy + 515)) click 1
lesson="valid"
for _ in $(seq 100); do grep -q 'seen lesson-start' "$work/classroom.log" && break; sleep 0.1; done
grep -q 'seen lesson-start' "$work/classroom.log" || lesson="NOT VALID: the offline lesson did not start"
sleep "$idle"
read -r p_rss p_pss p_n < <(memory $prog)
stop $prog "岚序PAD教学"

designer_run >/dev/null 2>&1 &
dpid=$!
for _ in $(seq 3000); do viewable "Qt Designer" && break; sleep 0.005; done
sleep "$idle"
read -r d_rss d_pss d_n < <(memory $dpid)
stop $dpid "Qt Designer"

echo
echo "Start-up and memory (Release, Xvfb 1920x1080, median of $runs starts, ${idle} s idle)"
printf '%-34s %14s %14s   %s\n' "" "Pelorin" "Qt Designer" "goal"
printf '%-34s %11s ms %11s ms   %s\n' "start to window viewable" "${times[Pelorin]}" "${times[designer]}" "< 1000 ms"
printf '%-34s %11s MB %11s MB   %s\n' "RSS, all processes" "$p_rss" "$d_rss" "< 250 MB"
printf '%-34s %11s MB %11s MB   %s\n' "PSS, all processes" "$p_pss" "$d_pss" "< 250 MB"
printf '%-34s %14s %14s\n' "processes summed" "$p_n" "$d_n"
echo "Pelorin memory row: $lesson (offline lesson, 30 tablets of class 0)"
