#!/usr/bin/python3
"""GStreamer's RTSP server (libgstrtspserver through its Python bindings)
serving one Matroska file with H.264 in real time, set up as its users set it
up for many clients: one shared media for all of them, never suspended, a
listen backlog of 1024 and a thread pool for the clients. Used by
rtsp_fanout_bench.py beside the library's own server.

    gst_rtsp_server.py <address> <port> <file.mkv> <mount> [threads]
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

address, port, path, mount = sys.argv[1:5]
threads = int(sys.argv[5]) if len(sys.argv) > 5 else 16
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address(address)
server.set_service(port)
server.set_backlog(1024)
pool = server.get_thread_pool()
pool.set_max_threads(threads)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    f"( filesrc location={path} ! matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )")
factory.set_shared(True)
factory.set_suspend_mode(GstRtspServer.RTSPSuspendMode.NONE)
factory.set_eos_shutdown(False)
# Clients that are a little slow must not be cut off from the shared stream.
factory.set_buffer_size(0x800000)
server.get_mount_points().add_factory("/" + mount, factory)
server.attach(None)
print("LISTENING", flush=True)
GLib.MainLoop().run()
