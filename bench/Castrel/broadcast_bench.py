#!/usr/bin/python3
"""Broadcast benchmark (not a test): one 1920x1080 desktop at 25 fps and
2000 kbit/s on its own Xvfb, showing a scrolling test picture (texture and
motion), sent over RTSP on loopback by

  - the library's three deliveries (castrel_bench_sender): its RTSP server,
    the FFmpeg push and its own RTSP pusher;
  - ffmpeg -f x11grab -framerate 25 ... -c:v libx264 -preset veryfast
    -tune zerolatency -f rtsp, the pipeline a user would pick instead;
  - GStreamer: ximagesrc ! videoconvert ! x264enc tune=zerolatency
    speed-preset=veryfast ! rtph264pay in its RTSP server (gst_rtsp_server.py).

Every peer encodes as ours does: 4:2:0, High profile, a key frame every 50
pictures without B-frames, 2000 kbit/s peak with a ten-frame VBV.

Each sender's CPU (user + system, % of one core) is taken over --seconds
while one ffmpeg receiver takes the stream (copied, its size counted as the
sent rate): pushes go into `ffmpeg -rtsp_flags listen`, servers are played
over TCP. The rows run interleaved in --rounds rounds; medians and their
spread (min-max) are printed. Goal: the library <= 1.0x ffmpeg's CPU. A row
whose stream never reached its receiver says so, and so does a GStreamer
row without a Python that has gi.
Latency: bench_latency.cpp.

A/V offset (--part av): on a private pulseaudio whose default source is a
pipe source, castrel_bench_avoffset paints a flash on the screen and starts a
beep in the pipe at one instant every 2 s; the same senders, now with sound
(ours with the microphone, ffmpeg with -f pulse and aac, GStreamer with
pulsesrc and avenc_aac in its RTSP server), are read by one receiver of ours
that takes the arrival of the flash frame minus that of the beep's first
sample: median and p95 over --av-seconds. A row that is not valid (a sender
failed, too few flashes) says so. The senders' own output goes to
broadcast_bench_sender.log in the temporary folder.

    bench/Castrel/broadcast_bench.py [--sender PATH] [--seconds N]
                                     [--part cpu|av|all] [--av-seconds N]

Needs Xvfb, ffmpeg, pulseaudio and GStreamer's ugly and libav plugins
(x264enc, avenc_aac); loopback only.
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
    # Copied into a file that is never kept: its size is what was sent. Each
    # packet is written out as it comes, or the reported size would grow in
    # steps of the output buffer (256 KiB, 140 kbit/s over 15 s).
    return subprocess.Popen(args + ["-i", url, "-map", "0:v", "-c:v", "copy", "-flush_packets", "1", "-f", "h264",
                                    "-y", "/dev/null"],
                            stdout=subprocess.PIPE)


def progress(proc, key):
    """The latest value of key in ffmpeg's progress reports (reads what is there)."""
    frames_seen(proc)
    values = [line.split("=", 1)[1] for line in proc.progress_text.splitlines() if line.startswith(key + "=")]
    try:
        return int(values[-1])
    except (IndexError, ValueError):
        return 0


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


def connect(ip, port, url, push, start_sender, start_receiver, procs):
    """Starts a sender and its receiver (start_receiver(listen)), both added to
    procs: a push goes into a listening receiver, a server is played once it
    serves. Returns (sender, receiver, None) or (..., why it failed)."""
    if push:
        recv = start_receiver(True)
        procs.append(recv)
        if not wait_for(lambda: listening(ip, port), 20):
            return None, recv, "receiver did not listen"
        sender = start_sender(ip, port, url)
        procs.append(sender)
        return sender, recv, None
    sender = start_sender(ip, port, url)
    procs.append(sender)
    # Ours says when its session is up; GStreamer's serves once it listens.
    if sender.stdout and not any(line.strip() == "LIVE" for line in sender.stdout):
        return sender, None, "sender did not start"
    if not wait_for(lambda: listening(ip, port), 20):
        return sender, None, "server did not listen"
    recv = start_receiver(False)
    procs.append(recv)
    return sender, recv, None


def measure(name, start_sender, push, seconds):
    ip = loopback()
    port = free_port(ip)
    url = "rtsp://%s:%d/live.sdp" % (ip, port) if push else "rtsp://%s:%d/live" % (ip, port)
    procs = []
    try:
        sender, recv, failed = connect(ip, port, url, push, start_sender, lambda listen: receiver(url, listen), procs)
        if failed:
            return name, None, failed
        time.sleep(5)  # warm-up: the receiver has the stream
        before_frames, before_bytes = frames_seen(recv), progress(recv, "total_size")
        t0, c0 = time.monotonic(), cpu_ticks(sender.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_ticks(sender.pid)
        after_frames, after_bytes = frames_seen(recv), progress(recv, "total_size")
        if after_frames <= before_frames:
            return name, None, "no frames reached the receiver"
        cpu = 100.0 * (c1 - c0) / TICK / (t1 - t0)
        fps = (after_frames - before_frames) / (t1 - t0)
        kbps = (after_bytes - before_bytes) * 8 / 1000.0 / (t1 - t0)
        return name, (cpu, kbps, fps), None
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in reversed(procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


PULSE_SCRIPT = """load-module module-native-protocol-unix auth-anonymous=1 socket={d}/native
load-module module-null-sink sink_name=card rate=48000 channels=2
load-module module-pipe-source source_name=mic file={d}/mic rate=48000 channels=2 format=s16le
set-default-sink card
set-default-source mic
"""


def private_pulse(d):
    """A pulseaudio of the benchmark's own whose default source is the pipe {d}/mic."""
    os.makedirs(os.path.join(d, "home"), exist_ok=True)
    os.makedirs(os.path.join(d, "run"), mode=0o700, exist_ok=True)
    with open(os.path.join(d, "server.pa"), "w") as f:
        f.write(PULSE_SCRIPT.format(d=d))
    env = dict(os.environ, HOME=os.path.join(d, "home"), XDG_RUNTIME_DIR=os.path.join(d, "run"),
               XDG_CONFIG_HOME=os.path.join(d, "home", ".config"))
    for key in ("PULSE_SERVER", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(key, None)
    proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                             "-F", os.path.join(d, "server.pa")], env=env)
    server = "unix:%s/native" % d
    ok = wait_for(lambda: subprocess.call(["pactl", "info"], env=dict(os.environ, PULSE_SERVER=server),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0, 20)
    return proc, (server if ok else None)


def av_offset(name, start_sender, push, receiver_prog, seconds):
    """One sender read by the A/V receiver: (name, (median, p95) or None, note)."""
    if start_sender is None:
        return name, None, "no Python with gi (python3-gi, gir1.2-gst-rtsp-server-1.0)"
    ip = loopback()
    port = free_port(ip)
    url = "rtsp://%s:%d/live.sdp" % (ip, port) if push else "rtsp://%s:%d/live" % (ip, port)
    procs = []

    def run_receiver(listen):
        return subprocess.Popen([receiver_prog, "receive", url, "listen" if listen else "play", str(seconds)],
                                stdout=subprocess.PIPE, text=True)
    try:
        sender, recv, failed = connect(ip, port, url, push, start_sender, run_receiver, procs)
        if failed:
            return name, None, failed
        try:
            out = recv.communicate(timeout=seconds + 60)[0].split()
        except subprocess.TimeoutExpired:
            return name, None, "receiver did not finish"
        if sender.poll() not in (None, 0):
            return name, None, "sender failed (exit %d)" % sender.returncode
        if len(out) == 4 and out[0] == "OFFSETS":
            return name, (float(out[2]), float(out[3])), "%s flashes" % out[1]
        return name, None, " ".join(out[1:]) or "receiver failed"
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
            p.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sender", default=os.path.join(HERE, "../../build/release/bench/Castrel/castrel_bench_sender"))
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--part", choices=("cpu", "av", "all"), default="all")
    ap.add_argument("--av-seconds", type=int, default=40)
    a = ap.parse_args()
    avoffset = os.path.join(os.path.dirname(a.sender), "castrel_bench_avoffset")
    if a.part != "cpu" and not os.access(avoffset, os.X_OK):
        sys.exit("build castrel_bench_avoffset beside the sender first")
    for tool in ("Xvfb", "ffmpeg", "gst-launch-1.0", "pulseaudio", "pactl"):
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
    log = open(os.path.join(tempfile.gettempdir(), "broadcast_bench_sender.log"), "w")

    def ours(mode, span, extra=(), senv=env):
        return lambda ip, port, url: subprocess.Popen([a.sender, mode, ip, str(port), str(span)] + list(extra),
                                                      env=senv, stdout=subprocess.PIPE, stderr=log, text=True)

    # As ours: 4:2:0, High, GOP 50 without B-frames, 2000k with a ten-frame VBV.
    same_stream = ["-pix_fmt", "yuv420p", "-profile:v", "high", "-g", "50", "-bf", "0", "-b:v", "2000k",
                   "-maxrate", "2000k", "-bufsize", "800k"]

    def ffmpeg(audio=(), senv=env, preset="veryfast"):
        return lambda ip, port, url: subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "25", "-video_size",
             "1920x1080", "-i", display] + list(audio) + ["-c:v", "libx264", "-preset", preset, "-tune",
                                                          "zerolatency"] + same_stream
            + ["-rtsp_transport", "tcp", "-f", "rtsp", url], env=senv, stderr=log)

    gst_python = python_with_gi()

    def gstreamer(audio="", senv=env):
        launch = ("( ximagesrc display-name=%s use-damage=false ! video/x-raw,framerate=25/1 ! videoconvert ! "
                  "video/x-raw,format=I420 ! x264enc tune=zerolatency speed-preset=veryfast bitrate=2000 "
                  "key-int-max=50 bframes=0 vbv-buf-capacity=400 ! video/x-h264,profile=high ! "
                  "rtph264pay name=pay0 pt=96 %s)" % (display, audio))
        if not gst_python:
            return None
        return lambda ip, port, url: subprocess.Popen(
            [gst_python, os.path.join(HERE, "gst_rtsp_server.py"), ip, str(port), "--launch", launch, "live"],
            env=senv, stdout=subprocess.DEVNULL, stderr=log)

    try:
        wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 10)
        if a.part != "av":
            cpu_part(a, env, ours, ffmpeg, gstreamer)
        if a.part != "cpu":
            av_part(a, env, avoffset, ours, ffmpeg, gstreamer)
    finally:
        # SIGTERM lets Xvfb remove its lock and socket files.
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


def python_with_gi():
    """A Python that can run gst_rtsp_server.py (gi with GstRtspServer), or None."""
    probe = "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer"
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.call([candidate, "-c", probe], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL) == 0:
            return candidate
    return None


def median(values):
    v = sorted(values)
    n = len(v)
    return None if n == 0 else (v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2)


def cpu_part(a, env, ours, ffmpeg, gstreamer):
    # A scrolling colour pattern with fine detail (texture and motion) and,
    # over its lower part, a band of noise drawn anew every picture, like a
    # video playing on the desktop: every encoder works at its rate.
    painter = subprocess.Popen(["gst-launch-1.0", "-q", "compositor", "name=m", "sink_1::ypos=720", "!",
                                "video/x-raw,width=1920,height=1080,framerate=25/1", "!", "ximagesink",
                                "videotestsrc", "pattern=smpte", "horizontal-speed=8", "is-live=true", "!",
                                "video/x-raw,width=1920,height=1080,framerate=25/1", "!", "m.",
                                "videotestsrc", "pattern=snow", "is-live=true", "!",
                                "video/x-raw,width=1920,height=320,framerate=25/1", "!", "m."],
                               env=env, stderr=subprocess.DEVNULL)
    span = a.seconds + 20
    senders = [
        ("Castrel RTSP server", ours("server", span), False),
        ("Castrel FFmpeg push", ours("ffmpegpush", span), True),
        ("Castrel RTSP pusher", ours("pusher", span), True),
        ("ffmpeg x11grab libx264 veryfast zerolatency", ffmpeg(), True),
        ("ffmpeg x11grab libx264 ultrafast zerolatency", ffmpeg(preset="ultrafast"), True),
        ("GStreamer ximagesrc x264enc in its RTSP server", gstreamer(), False),
    ]
    results = {name: [] for name, _, _ in senders}
    notes = {name: [] for name, _, _ in senders}
    try:
        time.sleep(2)
        if painter.poll() is not None:
            # Without it every sender would code a still, black desktop.
            print("not valid: the scene's painter (gst-launch-1.0 compositor, videotestsrc, ximagesink from "
                  "gstreamer1.0-x) did not start")
            return
        for r in range(a.rounds):
            for name, start, push in senders:
                if start is None:
                    notes[name].append("no Python with gi (python3-gi, gir1.2-gst-rtsp-server-1.0)")
                    continue
                _, value, note = measure(name, start, push, a.seconds)
                if value is None:
                    notes[name].append(note)
                else:
                    results[name].append(value)
                print("round %d %s: %s" % (r + 1, name, "%.0f %%, %.0f kbit/s, %.1f fps" % value
                                           if value else note), file=sys.stderr)
    finally:
        painter.terminate()
        painter.wait()
    print("1920x1080 at 25 fps, 2000 kbit/s, CPU over %d s (%% of one core), %d rounds interleaved; "
          "medians (min-max)" % (a.seconds, a.rounds))
    print("%-48s %8s %12s %8s %12s %6s  %s" % ("sender", "CPU", "range", "kbit/s", "range", "fps", "note"))
    ref = median([v[0] for v in results["ffmpeg x11grab libx264 veryfast zerolatency"]])
    for name, _, _ in senders:
        vals = results[name]
        if not vals:
            print("%-48s %8s  %s" % (name, "not valid", "; ".join(sorted(set(notes[name])))))
            continue
        cpu = [v[0] for v in vals]
        kbps = [v[1] for v in vals]
        ratio = "%.2fx ffmpeg veryfast" % (median(cpu) / ref) if ref else ""
        failed = " (%d rounds not valid)" % len(notes[name]) if notes[name] else ""
        print("%-48s %7.0f%% %5.0f-%-5.0f %8.0f %5.0f-%-5.0f %6.1f  %s%s" % (
            name, median(cpu), min(cpu), max(cpu), median(kbps), min(kbps), max(kbps),
            median([v[2] for v in vals]), ratio, failed))
    print("goal: the library's rows <= 1.0x ffmpeg veryfast (FFmpeg push <= 0.8x); rate within 5 % of 2000")


def av_part(a, env, avoffset, ours, ffmpeg, gstreamer):
    d = tempfile.mkdtemp(prefix="broadcast_bench_pulse_")
    pulse, server = private_pulse(d)
    source = None
    try:
        if not server:
            print("A/V offset: not valid, the private pulseaudio did not start")
            return
        senv = dict(env, PULSE_SERVER=server)
        # The flashes and beeps run for every row, one after the other.
        source = subprocess.Popen([avoffset, "source", os.path.join(d, "mic"), str(6 * (a.av_seconds + 40))],
                                  env=senv, stderr=log_of())
        time.sleep(2)
        span = a.av_seconds + 30
        secs = a.av_seconds
        rows = [
            av_offset("Castrel RTSP server", ours("server", span, ["sound"], senv), False, avoffset, secs),
            av_offset("Castrel FFmpeg push", ours("ffmpegpush", span, ["sound"], senv), True, avoffset, secs),
            av_offset("Castrel RTSP pusher", ours("pusher", span, ["sound"], senv), True, avoffset, secs),
            av_offset("ffmpeg x11grab + pulse, libx264 + aac",
                      ffmpeg(["-f", "pulse", "-i", "default", "-c:a", "aac", "-b:a", "128k"], senv), True,
                      avoffset, secs),
            av_offset("GStreamer ximagesrc + pulsesrc in its RTSP server",
                      gstreamer("pulsesrc ! audioconvert ! audioresample ! avenc_aac ! rtpmp4gpay name=pay1 pt=97 ",
                                senv), False, avoffset, secs),
        ]
    finally:
        for p in (source, pulse):
            if p and p.poll() is None:
                p.kill()
            if p:
                p.wait()
        shutil.rmtree(d, ignore_errors=True)
    print("A/V offset, flash frame arrival minus beep arrival, ms, over %d s (a pair every 2 s)" % a.av_seconds)
    print("%-52s %8s %8s  %s" % ("sender", "median", "p95", "note"))
    for name, value, note in rows:
        if value is None:
            print("%-52s %8s %8s  %s" % (name, "not", "valid", note))
        else:
            print("%-52s %8.0f %8.0f  %s" % (name, value[0], value[1], note))


def log_of():
    return open(os.path.join(tempfile.gettempdir(), "broadcast_bench_source.log"), "w")

if __name__ == "__main__":
    main()
