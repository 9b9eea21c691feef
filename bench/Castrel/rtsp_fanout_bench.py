#!/usr/bin/python3
"""Fan-out benchmark (not a test): one 1080p H.264 stream served on loopback
to 1, 10, 50 and 200 clients by the library's RTSP server (through the
castrel_feeder test program), by GStreamer's RTSP server and by
rtsp-server-perl. Prints, per server and client count, the CPU time of the
server process, the RTP packets lost at the clients (gaps in the sequence
numbers) and the time from connecting to the first RTP packet.

Clients play over TCP (interleaved). rtsp-server-perl only serves players
over UDP, so its rows use UDP clients; it relays a stream that ffmpeg pushes
into it, and only the relay's CPU is counted.

    bench/Castrel/rtsp_fanout_bench.py [--feeder PATH] [--seconds N] [--counts 1,10,50,200]
                                       [--servers castrel,gstreamer,rtsp-server-perl]

Loopback only; every run is bounded in time.
"""
import argparse
import functools
import asyncio
import multiprocessing
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

print = functools.partial(print, flush=True)  # noqa: A001 (progress shows while running)
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ADDRESS = "127.0.%d.%d" % (random.randint(1, 250), random.randint(2, 250))


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind((ADDRESS, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


# ---- clients ---------------------------------------------------------------

class Stats:
    def __init__(self):
        self.first_ms = None
        self.packets = 0
        self.lost = 0
        self.last_seq = None
        self.error = None

    def rtp(self, data):
        if len(data) < 12:
            return
        seq = (data[2] << 8) | data[3]
        if self.last_seq is not None:
            gap = (seq - self.last_seq - 1) & 0xFFFF
            if gap < 0x8000:
                self.lost += gap
        self.last_seq = seq
        self.packets += 1


async def read_reply(reader):
    # A shared stream may already send interleaved frames before the reply.
    while True:
        first = await reader.readexactly(1)
        if first != b"$":
            break
        hdr = await reader.readexactly(3)
        await reader.readexactly((hdr[1] << 8) | hdr[2])
    head = first + await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = await reader.readexactly(length) if length else b""
    return head.decode("latin-1"), body.decode("latin-1")


async def play(url, transport, seconds, stats, video_control):
    host_port = url.split("/")[2]
    host, port = host_port.split(":")
    start = time.monotonic()
    reader, writer = await asyncio.open_connection(host, int(port), local_addr=(ADDRESS, 0))
    cseq = 0

    async def request(text):
        nonlocal cseq
        cseq += 1
        writer.write(text.replace("CSEQ", str(cseq)).encode())
        await writer.drain()
        return await read_reply(reader)

    head, sdp = await request("DESCRIBE %s RTSP/1.0\r\nCSeq: CSEQ\r\nAccept: application/sdp\r\n\r\n" % url)
    if not head.startswith("RTSP/1.0 200"):
        raise RuntimeError(head.splitlines()[0])
    control = None
    in_video = False
    for line in sdp.splitlines():
        if line.startswith("m="):
            in_video = line.startswith("m=video")
        elif in_video and line.startswith("a=control:") and control is None:
            control = line[len("a=control:"):]
    if control is None:
        control = video_control
    track = control if control.startswith("rtsp://") else url.rstrip("/") + "/" + control
    udp = None
    if transport == "tcp":
        head, _ = await request("SETUP %s RTSP/1.0\r\nCSeq: CSEQ\r\n"
                                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n" % track)
    else:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        for _ in range(50):
            p = random.randrange(20000, 60000, 2)
            try:
                udp.bind((ADDRESS, p))
                break
            except OSError:
                continue
        rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            rtcp.bind((ADDRESS, p + 1))
        except OSError:
            pass
        udp.setblocking(False)
        head, _ = await request("SETUP %s RTSP/1.0\r\nCSeq: CSEQ\r\n"
                                "Transport: RTP/AVP;unicast;client_port=%d-%d\r\n\r\n" % (track, p, p + 1))
    session = ""
    for line in head.split("\r\n"):
        if line.lower().startswith("session:"):
            session = line.split(":", 1)[1].strip().split(";")[0]
    head, _ = await request("PLAY %s RTSP/1.0\r\nCSeq: CSEQ\r\nSession: %s\r\nRange: npt=0.000-\r\n\r\n"
                            % (url, session))
    if not head.startswith("RTSP/1.0 200"):
        raise RuntimeError(head.splitlines()[0])
    end = time.monotonic() + seconds
    loop = asyncio.get_running_loop()
    if transport == "tcp":
        while time.monotonic() < end:
            try:
                b = await asyncio.wait_for(reader.readexactly(1), timeout=max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                break
            if b != b"$":
                await reader.readuntil(b"\r\n\r\n")  # an RTSP message between frames
                continue
            hdr = await reader.readexactly(3)
            data = await reader.readexactly((hdr[1] << 8) | hdr[2])
            if hdr[0] == 0:
                if stats.first_ms is None:
                    stats.first_ms = (time.monotonic() - start) * 1000
                stats.rtp(data)
    else:
        while time.monotonic() < end:
            try:
                data = await asyncio.wait_for(loop.sock_recv(udp, 65536), timeout=max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                break
            if stats.first_ms is None:
                stats.first_ms = (time.monotonic() - start) * 1000
            stats.rtp(data)
    writer.close()
    if udp:
        udp.close()


def client_worker(args):
    url, transport, seconds, count, control = args

    async def main():
        all_stats = [Stats() for _ in range(count)]

        async def one(s):
            try:
                await asyncio.wait_for(play(url, transport, seconds, s, control), timeout=seconds + 20)
            except asyncio.TimeoutError:
                s.error = "no answer in time"
            except Exception as e:  # a refused or broken client is reported, not fatal
                s.error = str(e) or type(e).__name__
        await asyncio.gather(*(one(s) for s in all_stats))
        return [(s.first_ms, s.packets, s.lost, s.error) for s in all_stats]
    return asyncio.run(main())


def run_clients(url, transport, count, seconds, control):
    workers = min(count, max(1, (os.cpu_count() or 2) // 2))
    shares = [count // workers + (1 if i < count % workers else 0) for i in range(workers)]
    with multiprocessing.Pool(workers) as pool:
        parts = pool.map(client_worker, [(url, transport, seconds, n, control) for n in shares if n])
    return [r for part in parts for r in part]


# ---- servers ---------------------------------------------------------------

def wait_line(proc, prefix, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            break
        if line.startswith(prefix):
            return line[len(prefix):].strip()
    raise RuntimeError("server did not start")


def start_castrel(feeder, clip_h264, seconds):
    port = free_port()
    loops = max(1, int(seconds) // 10 + 2)
    proc = subprocess.Popen([feeder, "server", "--ip", ADDRESS, "--port", str(port), "--suffix", "bench",
                             "--h264", clip_h264, "--loops", str(loops), "--linger-ms", "0"],
                            stdout=subprocess.PIPE, text=True)
    wait_line(proc, "LISTENING ")
    return [proc], proc.pid, "rtsp://%s:%d/bench" % (ADDRESS, port), "tcp"


def start_gst(clip_mkv, seconds):
    port = free_port()
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gst_rtsp_server.py"), ADDRESS, str(port),
                             clip_mkv, "bench"], stdout=subprocess.PIPE, text=True)
    wait_line(proc, "LISTENING")
    return [proc], proc.pid, "rtsp://%s:%d/bench" % (ADDRESS, port), "tcp"


def start_perl(clip_mkv, seconds):
    client_port, source_port = free_port(), free_port()
    rtp_port = random.randrange(30000, 50000, 2)
    perl = subprocess.Popen(["perl", os.path.join(ROOT, "tests", "Castrel", "peers", "rtsp-server.pl"), ADDRESS,
                             str(client_port), str(source_port), str(rtp_port)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wait_line(perl, "LISTENING")
    source = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip_mkv,
                               "-c", "copy", "-f", "rtsp", "-rtsp_transport", "udp",
                               "rtsp://%s:%d/bench" % (ADDRESS, source_port)])
    time.sleep(1.0)  # the source has to be recording before players arrive
    return [source, perl], perl.pid, "rtsp://%s:%d/bench" % (ADDRESS, client_port), "udp"


def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.terminate()
    for p in procs:
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--feeder", default=os.path.join(ROOT, "build", "bench", "tests", "Castrel", "castrel_feeder"))
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--counts", default="1,10,50,200")
    parser.add_argument("--servers", default="castrel,gstreamer,rtsp-server-perl")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]

    if not os.path.exists(args.feeder):
        build = os.path.join(ROOT, "build", "bench")
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DPELORIN_PARTS=castrel", "-DPELORIN_BUILD_BENCH=OFF"], stdout=subprocess.DEVNULL)
        subprocess.check_call(["ninja", "-C", build, "-j8", "castrel_feeder"], stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="castrel-bench-")
    clip_h264 = os.path.join(work, "clip.h264")
    clip_mkv = os.path.join(work, "clip.mkv")
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=1920x1080:rate=25", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast",
                           "-tune", "zerolatency", "-g", "25", "-bf", "0", "-b:v", "4M", "-pix_fmt", "yuv420p",
                           "-f", "h264", clip_h264])
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-r", "25", "-i", clip_h264, "-c", "copy",
                           clip_mkv])

    servers = [
        ("castrel", lambda: start_castrel(args.feeder, clip_h264, args.seconds)),
        ("gstreamer", lambda: start_gst(clip_mkv, args.seconds)),
        ("rtsp-server-perl", lambda: start_perl(clip_mkv, args.seconds)),
    ]
    print("1080p H.264, 25 fps, about 4 Mbit/s; %.0f s of playing per run; loopback %s" % (args.seconds, ADDRESS))
    print("| server           | transport | clients | served | server CPU s | CPU % | packets recv | lost   | first packet ms p50 / max |")
    print("|------------------|-----------|---------|--------|--------------|-------|--------------|--------|---------------------------|")
    for name, start in servers:
        if name not in args.servers.split(","):
            continue
        if name == "gstreamer" and subprocess.call(["/usr/bin/python3", "-c", "import gi"],
                                                   stderr=subprocess.DEVNULL) != 0:
            continue
        if name == "rtsp-server-perl" and subprocess.call(["perl", "-MRTSP::Server", "-e", "1"],
                                                          stderr=subprocess.DEVNULL) != 0:
            continue
        for count in counts:
            procs, pid, url, transport = start()
            try:
                cpu0 = cpu_seconds(pid)
                t0 = time.monotonic()
                results = run_clients(url, transport, count, args.seconds, "track0")
                wall = time.monotonic() - t0
                cpu = cpu_seconds(pid) - cpu0
            finally:
                stop(procs)
            served = [r for r in results if r[3] is None and r[0] is not None]
            firsts = sorted(r[0] for r in served)
            packets = sum(r[1] for r in served)
            lost = sum(r[2] for r in served)
            first = "%.0f / %.0f" % (statistics.median(firsts), firsts[-1]) if firsts else "-"
            print("| %-16s | %-9s | %7d | %6d | %12.2f | %5.0f | %12d | %6d | %25s |"
                  % (name, transport, count, len(served), cpu, 100.0 * cpu / wall, packets, lost, first))
            errors = sorted({r[3] for r in results if r[3]})
            if errors:
                print("|   errors: %s" % "; ".join(errors)[:200])
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
