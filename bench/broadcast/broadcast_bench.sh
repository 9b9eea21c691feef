#!/usr/bin/env bash
# Screen broadcast benchmark, one run on one Xvfb (printed, never asserted):
#   - tool 1 to the first picture decoded by `ffmpeg -rtsp_flags listen`,
#     beside launching `ffmpeg -f x11grab ... -c:v libx264 -preset veryfast
#     -tune zerolatency -f rtsp` to the first picture at the same receiver;
#   - CPU (user+system, % of one core) of each sender over 30 s at 1080p25;
#   - the longest GUI-thread stall of the program at the start and the stop.
# Goals: start-to-picture and CPU <= 1.0x the ffmpeg pipeline; stall < 50 ms
# at the start, < 500 ms at the stop. Needs root (the RTSP port 554) and a
# build with benchmarks (BUILD, default build/release configured with
# -DPELORIN_BUILD_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/release}
bin=$build/bench/broadcast/bench_broadcast
[ -x "$bin" ] || { echo "build $bin first (cmake -DPELORIN_BUILD_BENCH=ON, target bench_broadcast)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for the RTSP port 554" >&2; exit 1; }
for tool in Xvfb ffmpeg mosquitto; do command -v $tool >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }; done
work=$(mktemp -d /tmp/broadcast-bench-XXXXXX)
xpid=
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
bin=$(realpath "$bin"); cd "$work"
DISPLAY=":$n" QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none SECONDS_CPU=${SECONDS_CPU:-30} \
  "$bin" 2>"$work/bench.log" || { tail -30 "$work/bench.log" >&2; exit 1; }
