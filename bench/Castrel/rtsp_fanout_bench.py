#!/usr/bin/python3
"""Fan-out benchmark (not a test): one 1080p H.264 stream served on loopback
to 1, 50, 100 and 200 clients by the library's RTSP server (through the
castrel_feeder test program), by GStreamer's RTSP server and by
rtsp-server-perl. Prints, per server and client count, the CPU time of the
server process, per served client and per delivered RTP packet, the RTP
packets lost at the clients (gaps in the sequence numbers) and the time from
connecting until the client holds its first decodable key frame (SPS and PPS,
from the SDP or in band, then a whole IDR access unit without a gap). A row
whose clients were not all served, or lost packets, says so.

GStreamer's server is set up as its users set it up for many clients: one
shared media, never suspended, a listen backlog of 1024 and 16 client
threads (gst_rtsp_server.py).

Clients play over TCP (interleaved). rtsp-server-perl only serves players
over UDP, so its rows use UDP clients; it relays a stream that ffmpeg pushes
into it, and only the relay's CPU is counted.

    bench/Castrel/rtsp_fanout_bench.py [--feeder PATH] [--seconds N] [--counts 1,50,100,200]
                                       [--servers castrel,gstreamer,rtsp-server-perl] [--rounds 3]

The rows run in rounds: in each round every client count, and for each count
every server, one after the other; the closing table gives per server and
count the median over the valid rounds with the range. Besides the time to
the first key frame (counted from the connect) it gives the RTSP set-up
(connect to the PLAY reply) and the wait after the PLAY reply, each as the
p95 over the clients of a row. The last server named is the reference for
the CPU ratio.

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
        self.start = time.monotonic()
        self.first_ms = None
        self.key_ms = None       # first decodable key frame
        self.setup_ms = None     # the PLAY reply: the RTSP set-up is over
        self.packets = 0
        self.lost = 0
        self.last_seq = None
        self.error = None
        self.sps = False
        self.pps = False
        self.idr_open = False    # inside an IDR access unit received without a gap

    def rtp(self, data):
        if len(data) < 12:
            return
        self.sequence((data[2] << 8) | data[3], data)

    def sequence(self, seq, data=None):
        # data is needed only until the first key frame is whole.
        gap = 0
        if self.last_seq is not None:
            gap = (seq - self.last_seq - 1) & 0xFFFF
            if gap < 0x8000:
                self.lost += gap
            else:
                gap = 0
        self.last_seq = seq
        self.packets += 1
        if self.first_ms is None:
            self.first_ms = (time.monotonic() - self.start) * 1000
        if self.key_ms is None and data is not None:
            self.key_frame(data, gap)

    def key_frame(self, data, gap):
        if gap:
            self.idr_open = False
        offset = 12 + 4 * (data[0] & 0x0F)
        if data[0] & 0x10 and len(data) >= offset + 4:
            offset += 4 + 4 * ((data[offset + 2] << 8) | data[offset + 3])
        payload = data[offset:]
        if not payload:
            return
        nal = payload[0] & 0x1F
        types, starts = [], False
        if nal == 24:  # STAP-A
            i = 1
            while i + 2 < len(payload):
                size = (payload[i] << 8) | payload[i + 1]
                types.append(payload[i + 2] & 0x1F)
                i += 2 + size
            starts = True
        elif nal == 28 and len(payload) > 1:  # FU-A
            starts = bool(payload[1] & 0x80)
            if starts:
                types.append(payload[1] & 0x1F)
        else:
            types.append(nal)
            starts = True
        self.sps = self.sps or 7 in types
        self.pps = self.pps or 8 in types
        if starts and 5 in types:
            self.idr_open = True
        if self.idr_open and data[1] & 0x80:
            if self.sps and self.pps:
                self.key_ms = (time.monotonic() - self.start) * 1000
            self.idr_open = False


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
    start = stats.start = time.monotonic()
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
        elif in_video and "sprop-parameter-sets=" in line:
            sets = line.split("sprop-parameter-sets=", 1)[1].split(";")[0].split(",")
            stats.sps = stats.pps = len(sets) >= 2 and all(sets)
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
    stats.setup_ms = (time.monotonic() - start) * 1000
    if transport == "tcp":
        # Read in large pieces and split them here: a client that took a
        # packet per read would lag behind the server it measures.
        buf = b""
        while time.monotonic() < end:
            try:
                chunk = await asyncio.wait_for(reader.read(1 << 18), timeout=max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                break
            if not chunk:
                break
            buf = buf + chunk if buf else chunk
            i, n = 0, len(buf)
            while i < n:
                if buf[i] != 0x24:  # an RTSP message between frames
                    j = buf.find(b"\r\n\r\n", i)
                    if j < 0:
                        break
                    i = j + 4
                    continue
                if i + 4 > n:
                    break
                size = (buf[i + 2] << 8) | buf[i + 3]
                if i + 4 + size > n:
                    break
                if buf[i + 1] == 0 and size >= 12:
                    if stats.key_ms is None:
                        stats.rtp(buf[i + 4:i + 4 + size])
                    else:
                        stats.sequence((buf[i + 6] << 8) | buf[i + 7])
                i += 4 + size
            buf = buf[i:]
    else:
        while time.monotonic() < end:
            try:
                data = await asyncio.wait_for(loop.sock_recv(udp, 65536), timeout=max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                break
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
        return [(s.key_ms, s.packets, s.lost, s.error, s.setup_ms) for s in all_stats]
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
                             clip_mkv, "bench", "16"], stdout=subprocess.PIPE, text=True)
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


def percentile(values, q):
    values = sorted(values)
    if not values:
        return None
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


def run_row(name, start, count, seconds):
    """One server, one client count: the figures of the row and why it is not valid, if it is not."""
    procs, pid, url, transport = start()
    try:
        cpu0 = cpu_seconds(pid)
        results = run_clients(url, transport, count, seconds, "track0")
        cpu = cpu_seconds(pid) - cpu0
    finally:
        stop(procs)
    served = [r for r in results if r[3] is None and r[0] is not None]
    packets = sum(r[1] for r in served)
    row = {
        "transport": transport, "served": len(served), "cpu": cpu, "packets": packets,
        "lost": sum(r[2] for r in results),
        "per_packet": 1e6 * cpu / packets if packets else None,
        "key_p50": percentile([r[0] for r in served], 0.5),
        "key_p95": percentile([r[0] for r in served], 0.95),
        "setup_p95": percentile([r[4] for r in served], 0.95),
        # What the client waits for once its PLAY is answered.
        "after_p95": percentile([r[0] - r[4] for r in served], 0.95),
    }
    reasons = []
    if len(served) < count:
        reasons.append("%d of %d clients without a decodable key frame" % (count - len(served), count))
    if row["lost"]:
        reasons.append("%d packets lost" % row["lost"])
    row["invalid"] = "; ".join(reasons)
    errors = {}
    for r in results:
        why = r[3] or ("no decodable key frame" if r[0] is None else None)
        if why:
            errors[why] = errors.get(why, 0) + 1
    row["errors"] = "; ".join("%d x %s" % (n, e) for e, n in sorted(errors.items()))[:300]
    return row


def fmt(v, pattern="%.0f"):
    return "-" if v is None else pattern % v


def median_spread(values, pattern="%.0f"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%s (%s-%s)" % (pattern % statistics.median(values), pattern % min(values), pattern % max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--feeder", default=os.path.join(ROOT, "build", "bench", "tests", "Castrel", "castrel_feeder"))
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--counts", default="1,50,100,200")
    parser.add_argument("--servers", default="castrel,gstreamer,rtsp-server-perl")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]

    if not os.path.exists(args.feeder):
        build = os.path.join(ROOT, "build", "bench")
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DPELORIN_PARTS=castrel", "-DPELORIN_BUILD_BENCH=OFF"], stdout=subprocess.DEVNULL)
        subprocess.check_call(["ninja", "-C", build, "-j4", "castrel_feeder"], stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="castrel-bench-")
    clip_h264 = os.path.join(work, "clip.h264")
    clip_mkv = os.path.join(work, "clip.mkv")
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=1920x1080:rate=25", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast",
                           "-tune", "zerolatency", "-g", "25", "-bf", "0", "-b:v", "4M", "-pix_fmt", "yuv420p",
                           "-f", "h264", clip_h264])
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-r", "25", "-i", clip_h264, "-c", "copy",
                           clip_mkv])

    starts = {
        "castrel": lambda: start_castrel(args.feeder, clip_h264, args.seconds),
        "gstreamer": lambda: start_gst(clip_mkv, args.seconds),
        "rtsp-server-perl": lambda: start_perl(clip_mkv, args.seconds),
    }
    servers = []
    for name in args.servers.split(","):
        if name not in starts:
            print("| %-16s | not run: no such server" % name)
        elif name == "gstreamer" and subprocess.call(["/usr/bin/python3", "-c", "import gi"],
                                                     stderr=subprocess.DEVNULL) != 0:
            print("| %-16s | not run: python3-gi with gir1.2-gst-rtsp-server-1.0 is missing" % name)
        elif name == "rtsp-server-perl" and subprocess.call(["perl", "-MRTSP::Server", "-e", "1"],
                                                            stderr=subprocess.DEVNULL) != 0:
            print("| %-16s | not run: perl's RTSP::Server is missing" % name)
        else:
            servers.append(name)

    print("1080p H.264, 25 fps, about 4 Mbit/s; %.0f s of playing per run; loopback %s; %d rounds, "
          "the servers interleaved in each" % (args.seconds, ADDRESS, args.rounds))
    print("| round | server           | transport | clients | served | server CPU s | CPU us / packet "
          "| packets recv | lost   | key frame ms p50 / p95 | set-up ms p95 | after PLAY ms p95 | row |")
    print("|-------|------------------|-----------|---------|--------|--------------|-----------------"
          "|--------------|--------|------------------------|---------------|-------------------|-----|")
    rows = {}
    for round_no in range(1, args.rounds + 1):
        for count in counts:
            for name in servers:
                row = run_row(name, starts[name], count, args.seconds)
                rows.setdefault((name, count), []).append(row)
                print("| %5d | %-16s | %-9s | %7d | %6d | %12.2f | %15s | %12d | %6d | %22s | %13s | %17s | %s |"
                      % (round_no, name, row["transport"], count, row["served"], row["cpu"],
                         fmt(row["per_packet"], "%.2f"), row["packets"], row["lost"],
                         "%s / %s" % (fmt(row["key_p50"]), fmt(row["key_p95"])), fmt(row["setup_p95"]),
                         fmt(row["after_p95"]), "INVALID" if row["invalid"] else "valid"))
                if row["invalid"]:
                    print("|   invalid: %s" % row["invalid"])
                if row["errors"]:
                    print("|   clients: %s" % row["errors"])

    print()
    print("Medians over the valid rounds (min-max in brackets):")
    print("| server | clients | valid rounds | CPU us / packet | vs %s | key frame ms p95 | set-up ms p95 "
          "| after PLAY ms p95 | lost |" % (servers[-1] if len(servers) > 1 else "-"))
    print("|---|---|---|---|---|---|---|---|---|")
    reference = servers[-1] if len(servers) > 1 else None
    for count in counts:
        for name in servers:
            all_rows = rows.get((name, count), [])
            valid = [r for r in all_rows if not r["invalid"]]
            ratio = "-"
            if reference and name != reference:
                # Per round against the reference's row of the same round.
                pairs = [(a["per_packet"], b["per_packet"])
                         for a, b in zip(all_rows, rows.get((reference, count), []))
                         if not a["invalid"] and not b["invalid"] and a["per_packet"] and b["per_packet"]]
                if pairs:
                    ratio = median_spread([a / b for a, b in pairs], "%.2fx")
            if not valid:
                why = all_rows[0]["invalid"] if all_rows else "not run"
                print("| %s | %d | 0 of %d | not valid: %s | | | | | |" % (name, count, len(all_rows), why))
                continue
            print("| %s | %d | %d of %d | %s | %s | %s | %s | %s | %d |"
                  % (name, count, len(valid), len(all_rows),
                     median_spread([r["per_packet"] for r in valid], "%.2f"), ratio,
                     median_spread([r["key_p95"] for r in valid]), median_spread([r["setup_p95"] for r in valid]),
                     median_spread([r["after_p95"] for r in valid]), sum(r["lost"] for r in all_rows)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
