#!/usr/bin/python3
"""The local classroom server's RTSP relay: takes a pushed stream (ANNOUNCE,
SETUP with TCP interleaving, RECORD) on any path and serves it again to
players (DESCRIBE, SETUP, PLAY) on the same path, RTP over the RTSP
connection. Prints one line per event on stdout.

    rtsp-relay.py --address 10.232.0.2 [--port 554]
"""
import argparse
import asyncio
import sys
import time


def say(what):
    sys.stdout.write('%s relay: %s\n' % (time.strftime('%H:%M:%S'), what))
    sys.stdout.flush()


class Stream:
    def __init__(self, sdp):
        self.sdp = sdp
        self.players = set()  # Connection objects that play this stream
        self.packets = 0


streams = {}  # path -> Stream


def path_of(url):
    # rtsp://host:port/a/b?x -> /a/b ; the control suffix is cut by the caller
    rest = url.split('://', 1)[-1]
    slash = rest.find('/')
    path = rest[slash:] if slash >= 0 else '/'
    return path.split('?', 1)[0]


def stream_path(url):
    """The stream a SETUP URL belongs to: its path without a trailing
    control part such as /streamid=0 or /trackID=1."""
    path = path_of(url).rstrip('/')
    if path in streams:
        return path, None
    head, _, tail = path.rpartition('/')
    return head, tail


class Connection:
    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.peer = '%s:%s' % writer.get_extra_info('peername')[:2]
        self.session = '%08d' % (int(time.time() * 1000) % 100000000)
        self.recording = None  # path pushed by this connection
        self.playing = None    # path played
        self.channels = {}     # pusher: its interleaved channel -> stream index; player: index -> channel
        self.queue_bytes = 0

    def reply(self, cseq, code=200, reason='OK', headers=None, body=b''):
        lines = ['RTSP/1.0 %d %s' % (code, reason), 'CSeq: %s' % cseq, 'Server: pelorin-sim relay']
        for k, v in (headers or {}).items():
            lines.append('%s: %s' % (k, v))
        if body:
            lines.append('Content-Length: %d' % len(body))
        self.writer.write(('\r\n'.join(lines) + '\r\n\r\n').encode() + body)

    def send_rtp(self, channel, payload):
        # A slow player is dropped rather than buffering without end.
        if self.writer.transport.get_write_buffer_size() > 8 * 1024 * 1024:
            return
        self.writer.write(b'$' + bytes([channel]) + len(payload).to_bytes(2, 'big') + payload)

    async def run(self):
        try:
            while True:
                first = await self.reader.readexactly(1)
                if first == b'$':
                    head = await self.reader.readexactly(3)
                    size = int.from_bytes(head[1:3], 'big')
                    data = await self.reader.readexactly(size)
                    self.forward(head[0], data)
                    continue
                head = first + await self.reader.readuntil(b'\r\n\r\n')
                lines = head.decode('utf-8', 'replace').split('\r\n')
                method, url, _ = (lines[0].split(' ') + ['', ''])[:3]
                headers = {}
                for line in lines[1:]:
                    if ':' in line:
                        k, v = line.split(':', 1)
                        headers[k.strip().lower()] = v.strip()
                body = b''
                length = int(headers.get('content-length', '0') or 0)
                if length > 0:
                    body = await self.reader.readexactly(length)
                self.handle(method, url, headers, body)
                await self.writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError, ValueError):
            pass
        finally:
            self.close()

    def forward(self, channel, data):
        if not self.recording or channel % 2 == 1:
            return  # RTCP of the pusher and stray data are not relayed
        stream = streams.get(self.recording)
        if stream is None:
            return
        index = self.channels.get(channel)
        if index is None:
            return
        stream.packets += 1
        for player in list(stream.players):
            out = player.channels.get(index)
            if out is not None:
                player.send_rtp(out, data)

    def handle(self, method, url, headers, body):
        cseq = headers.get('cseq', '0')
        if method == 'OPTIONS':
            self.reply(cseq, headers={'Public': 'OPTIONS, DESCRIBE, ANNOUNCE, SETUP, RECORD, PLAY, TEARDOWN, GET_PARAMETER'})
        elif method == 'ANNOUNCE':
            path = path_of(url).rstrip('/')
            if not body.strip().startswith(b'v='):
                say('refused ANNOUNCE of %s from %s: no SDP' % (path, self.peer))
                self.reply(cseq, 400, 'Bad Request')
                return
            streams[path] = Stream(body)
            self.recording = path
            say('announce %s from %s' % (path, self.peer))
            self.reply(cseq)
        elif method == 'DESCRIBE':
            path = path_of(url).rstrip('/')
            stream = streams.get(path)
            if stream is None:
                self.reply(cseq, 404, 'Not Found')
                return
            self.reply(cseq, headers={'Content-Type': 'application/sdp', 'Content-Base': url.rstrip('/') + '/'},
                       body=stream.sdp)
        elif method == 'SETUP':
            path, control = stream_path(url)
            transport = headers.get('transport', '')
            if 'interleaved=' not in transport:
                self.reply(cseq, 461, 'Unsupported Transport')
                return
            first = int(transport.split('interleaved=', 1)[1].split('-', 1)[0].split(';', 1)[0])
            index = self.index_of(path, control)
            if self.recording == path:
                self.channels[first] = index
            else:
                self.channels[index] = first
            self.reply(cseq, headers={'Transport': transport, 'Session': self.session})
        elif method == 'RECORD':
            say('recording %s' % self.recording)
            self.reply(cseq, headers={'Session': self.session})
        elif method == 'PLAY':
            path = path_of(url).rstrip('/')
            stream = streams.get(path)
            if stream is None:
                self.reply(cseq, 404, 'Not Found')
                return
            self.playing = path
            stream.players.add(self)
            say('playing %s to %s' % (path, self.peer))
            self.reply(cseq, headers={'Session': self.session, 'Range': 'npt=0.000-'})
        elif method in ('GET_PARAMETER', 'SET_PARAMETER', 'PAUSE'):
            self.reply(cseq, headers={'Session': self.session})
        elif method == 'TEARDOWN':
            self.reply(cseq, headers={'Session': self.session})
        else:
            self.reply(cseq, 405, 'Method Not Allowed')

    @staticmethod
    def index_of(path, control):
        """The media index a control part names in the stream's SDP (its
        order of a=control lines); 0 when it cannot be told."""
        stream = streams.get(path)
        if stream is None or control is None:
            return 0
        controls = [line.split(':', 1)[1].strip() for line in stream.sdp.decode('utf-8', 'replace').splitlines()
                    if line.startswith('a=control:') and line.strip() != 'a=control:*']
        for i, c in enumerate(controls):
            if c.rstrip('/').endswith(control):
                return i
        return 0

    def close(self):
        if self.recording and streams.get(self.recording) is not None:
            stream = streams.pop(self.recording)
            say('push of %s ended after %d packets' % (self.recording, stream.packets))
            for player in list(stream.players):
                player.writer.close()
        if self.playing and self.playing in streams:
            streams[self.playing].players.discard(self)
        try:
            self.writer.close()
        except Exception:
            pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--address', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=554)
    args = parser.parse_args()

    async def serve(reader, writer):
        await Connection(reader, writer).run()

    server = await asyncio.start_server(serve, args.address, args.port)
    say('ready on rtsp://%s:%d/' % (args.address, args.port))
    async with server:
        await server.serve_forever()


if __name__ == '__main__':
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
