#!/usr/bin/python3
"""GStreamer's RTSP server (libgstrtspserver through its Python bindings)
serving one Matroska file with H.264 in real time, shared by all clients.
Used by rtsp_fanout_bench.py beside the library's own server.

    gst_rtsp_server.py <address> <port> <file.mkv> <mount>
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

address, port, path, mount = sys.argv[1:5]
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address(address)
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    f"( filesrc location={path} ! matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )")
factory.set_shared(True)
server.get_mount_points().add_factory("/" + mount, factory)
server.attach(None)
print("LISTENING", flush=True)
GLib.MainLoop().run()
