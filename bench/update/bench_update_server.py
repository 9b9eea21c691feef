#!/usr/bin/env python3
"""Loopback peer of the update download benchmark: GET /pkg streams a file
and answers "Range: bytes=N-" with 206; the first two connections after each
GET /reset are cut at one and two thirds of the file; a closed range
"bytes=N-M" is answered too, and the cut falls on the first request that
crosses each of those points. Runs in its own process
so that only the client's memory is measured."""
import http.server
import os
import re
import socket
import socketserver
import sys

ADDRESS, PORT, FILE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
CHUNK = 1 << 20
state = {"cuts": None}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # As web servers do: a short answer (a 1 MiB range's headers) does
        # not wait for the client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        if self.path == "/reset":
            state["cuts"] = None
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(FILE)
        if state["cuts"] is None:
            state["cuts"] = [size // 3, 2 * size // 3]
        start, end = 0, size
        m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        if m and int(m.group(1)) < size:
            start = int(m.group(1))
            if m.group(2):
                end = min(size, int(m.group(2)) + 1)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end - start))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        cut = end
        if state["cuts"] and start <= state["cuts"][0] < end:
            cut = state["cuts"].pop(0)
        with open(FILE, "rb") as f:
            f.seek(start)
            pos = start
            while pos < cut:
                block = f.read(min(CHUNK, cut - pos))
                if not block:
                    break
                self.wfile.write(block)
                pos += len(block)
        if cut < end:
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((ADDRESS, PORT), Handler)
print("ready", flush=True)
server.serve_forever()
