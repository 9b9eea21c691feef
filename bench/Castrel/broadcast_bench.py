#!/usr/bin/python3
"""Broadcast benchmark (not a test): one 1920x1080 desktop at 25 fps and
2000 kbit/s on its own Xvfb, showing a moving test picture, sent over RTSP on
loopback by

  - the library's three deliveries (castrel_bench_sender): its RTSP server,
    the FFmpeg push and its own RTSP pusher;
  - ffmpeg -f x11grab -framerate 25 ... -c:v libx264 -preset veryfast
    -tune zerolatency -f rtsp, the pipeline a user would pick instead;
  - GStreamer: ximagesrc ! videoconvert ! x264enc tune=zerolatency
    speed-preset=veryfast ! rtph264pay in its RTSP server (gst_rtsp_server.py).

Each sender's CPU (user + system, % of one core) is taken over --seconds
while one ffmpeg receiver decodes the stream: pushes go into
`ffmpeg -rtsp_flags listen`, servers are played over TCP. Goal: the library
<= 1.0x ffmpeg's CPU. A row whose stream never reached its receiver says so.
Latency: bench_latency.cpp; the A/V offset is not measured. The senders' own
output goes to broadcast_bench_sender.log in the temporary folder.

    bench/Castrel/broadcast_bench.py [--sender PATH] [--seconds N]

Needs Xvfb, ffmpeg and GStreamer's ugly plugins (x264enc); loopback only.
"""
import argparse
import functools
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

print = functools.partial(print, flush=True)  # noqa: A001
HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf("SC_CLK_TCK")


def loopback():
    return "127.%d.%d.%d" % (random.randint(64, 250), random.randint(1, 250), random.randint(2, 250))


def free_port(ip):
    with socket.socket() as s:
        s.bind((ip, 0))
        return s.getsockname()[1]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def listening(ip, port):
    want = "%s:%04X" % ("".join("%02X" % int(p) for p in reversed(ip.split("."))), port)
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == want and line.split()[3] == "0A" for line in f.readlines()[1:])


def wait_for(pred, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False


def receiver(url, listen):
    args = ["ffmpeg", "-nostdin", "-loglevel", "error", "-progress", "pipe:1"]
    args += ["-rtsp_flags", "listen"] if listen else ["-rtsp_transport", "tcp"]
    return subprocess.Popen(args + ["-i", url, "-f", "null", "-"], stdout=subprocess.PIPE)


def frames_seen(proc):
    """The frame count of ffmpeg's latest progress report (reads what is there)."""
    fd = proc.stdout.fileno()
    os.set_blocking(fd, False)
    text = getattr(proc, "progress_text", "")
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        text += chunk.decode(errors="replace")
    proc.progress_text = text[-4096:]
    counts = [int(line.split("=", 1)[1]) for line in text.splitlines() if line.startswith("frame=")]
    return counts[-1] if counts else 0


def measure(name, start_sender, push, seconds):
    ip = loopback()
    port = free_port(ip)
    url = "rtsp://%s:%d/live.sdp" % (ip, port) if push else "rtsp://%s:%d/live" % (ip, port)
    procs = []
    try:
        if push:
            recv = receiver(url, True)
            procs.append(recv)
            if not wait_for(lambda: listening(ip, port), 20):
                return name, None, "receiver did not listen"
            sender = start_sender(ip, port, url)
            procs.append(sender)
        else:
            sender = start_sender(ip, port, url)
            procs.append(sender)
            # Ours says when its session is up; GStreamer's serves once it listens.
            if sender.stdout and not any(line.strip() == "LIVE" for line in sender.stdout):
                return name, None, "sender did not start"
            if not wait_for(lambda: listening(ip, port), 20):
                return name, None, "server did not listen"
            recv = receiver(url, False)
            procs.append(recv)
        time.sleep(5)  # warm-up: the receiver has the stream
        before_frames = frames_seen(recv)
        t0, c0 = time.monotonic(), cpu_ticks(sender.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_ticks(sender.pid)
        after_frames = frames_seen(recv)
        if after_frames <= before_frames:
            return name, None, "no frames reached the receiver"
        cpu = 100.0 * (c1 - c0) / TICK / (t1 - t0)
        fps = (after_frames - before_frames) / (t1 - t0)
        return name, cpu, "%.1f fps decoded" % fps
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sender", default=os.path.join(HERE, "../../build/release/bench/Castrel/castrel_bench_sender"))
    ap.add_argument("--seconds", type=int, default=30)
    a = ap.parse_args()
    for tool in ("Xvfb", "ffmpeg", "gst-launch-1.0"):
        if not shutil.which(tool):
            sys.exit("missing %s (scripts/install-deps)" % tool)
    if not os.access(a.sender, os.X_OK):
        sys.exit("build castrel_bench_sender first (-DPELORIN_BUILD_BENCH=ON) or pass --sender")
    n = next(i for i in range(150, 200)
             if not os.path.exists("/tmp/.X11-unix/X%d" % i) and not os.path.exists("/tmp/.X%d-lock" % i))
    display = ":%d" % n
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                            stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    painter = None
    try:
        wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 10)
        painter = subprocess.Popen(["gst-launch-1.0", "-q", "videotestsrc", "pattern=ball", "is-live=true", "!",
                                    "video/x-raw,width=1920,height=1080,framerate=25/1", "!", "ximagesink"],
                                   env=env, stderr=subprocess.DEVNULL)
        time.sleep(2)
        span = str(a.seconds + 20)
        log = open(os.path.join(tempfile.gettempdir(), "broadcast_bench_sender.log"), "w")

        def ours(mode):
            return lambda ip, port, url: subprocess.Popen([a.sender, mode, ip, str(port), span], env=env,
                                                          stdout=subprocess.PIPE, stderr=log,
                                                          text=True)

        def ffmpeg(ip, port, url):
            return subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "25",
                                     "-video_size", "1920x1080", "-i", display, "-c:v", "libx264", "-preset",
                                     "veryfast", "-tune", "zerolatency", "-b:v", "2000k", "-rtsp_transport", "tcp",
                                     "-f", "rtsp", url], env=env)

        def gstreamer(ip, port, url):
            launch = ("( ximagesrc display-name=%s use-damage=false ! video/x-raw,framerate=25/1 ! videoconvert ! "
                      "x264enc tune=zerolatency speed-preset=veryfast bitrate=2000 ! rtph264pay name=pay0 pt=96 )"
                      % display)
            return subprocess.Popen([sys.executable, os.path.join(HERE, "gst_rtsp_server.py"), ip, str(port),
                                     "--launch", launch, "live"], env=env, stdout=subprocess.DEVNULL)

        rows = [
            measure("Castrel RTSP server", ours("server"), False, a.seconds),
            measure("Castrel FFmpeg push", ours("ffmpegpush"), True, a.seconds),
            measure("Castrel RTSP pusher", ours("pusher"), True, a.seconds),
            measure("ffmpeg x11grab libx264 veryfast zerolatency", ffmpeg, True, a.seconds),
            measure("GStreamer ximagesrc x264enc in its RTSP server", gstreamer, False, a.seconds),
        ]
    finally:
        if painter:
            painter.kill()
            painter.wait()
        xvfb.kill()
        xvfb.wait()
    print("1920x1080 at 25 fps, 2000 kbit/s, CPU over %d s (%% of one core)" % a.seconds)
    print("%-48s %10s  %s" % ("sender", "CPU", "note"))
    ffmpeg_cpu = rows[3][1]
    for name, cpu, note in rows:
        cell = "not valid" if cpu is None else "%.1f %%" % cpu
        ratio = "" if cpu is None or not ffmpeg_cpu else "  (%.2fx ffmpeg)" % (cpu / ffmpeg_cpu)
        print("%-48s %10s  %s%s" % (name, cell, note, ratio))
    print("goal: the library's rows <= 1.0x ffmpeg")


if __name__ == "__main__":
    main()
