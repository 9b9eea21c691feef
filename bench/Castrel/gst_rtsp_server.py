#!/usr/bin/python3
"""GStreamer's RTSP server (libgstrtspserver through its Python bindings)
serving one H.264 stream in real time, set up as its users set it up for many
clients of a live stream: one shared media for all of them, never suspended,
a listen backlog of 1024 and a thread pool for the clients. The stream is
live, like a desktop capture: an appsrc fed at the file's frame rate by a
second pipeline in the same process that reads the Matroska file in a loop
(a client's PLAY therefore never seeks the shared stream for the others).
Used by rtsp_fanout_bench.py beside the library's own server.

    gst_rtsp_server.py <address> <port> <file.mkv> <mount> [threads]
    gst_rtsp_server.py <address> <port> --launch <launch line> <mount>

With --launch the media is the given launch line (its payloader named pay0),
for streams a file cannot make: damaged or lost packets, a live test source.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstApp, GstRtspServer  # noqa: E402,F401

address, port, path, mount = sys.argv[1:5]
launch = None
if path == "--launch":
    launch, mount = sys.argv[4:6]
    threads = 16
else:
    threads = int(sys.argv[5]) if len(sys.argv) > 5 else 16
Gst.init(None)

# The reader: the file in real time (sync on the clock), looped at its end.
reader = None if launch else Gst.parse_launch(
    f"filesrc location={path} ! matroskademux ! h264parse config-interval=-1 ! "
    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=true max-buffers=50 drop=false "
    "emit-signals=true")
sink = reader.get_by_name("out") if reader else None
sources = []


def on_sample(appsink):
    sample = appsink.emit("pull-sample")
    if sample is None:
        return Gst.FlowReturn.OK
    for src in list(sources):
        if src.get_property("caps") is None:
            src.set_property("caps", sample.get_caps())
        buf = sample.get_buffer().copy()
        buf.pts = buf.dts = Gst.CLOCK_TIME_NONE  # the appsrc stamps it as it comes (live)
        src.emit("push-buffer", buf)
    return Gst.FlowReturn.OK


if sink:
    sink.connect("new-sample", on_sample)


def on_message(bus, message):
    if message.type == Gst.MessageType.EOS:
        reader.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT, 0)
    return True


if reader:
    bus = reader.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)

server = GstRtspServer.RTSPServer()
server.set_address(address)
server.set_service(port)
server.set_backlog(1024)
server.get_thread_pool().set_max_threads(threads)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(launch or
    "( appsrc name=src is-live=true do-timestamp=true format=time ! h264parse ! "
    "rtph264pay name=pay0 pt=96 config-interval=-1 )")
factory.set_shared(True)
factory.set_suspend_mode(GstRtspServer.RTSPSuspendMode.NONE)
factory.set_eos_shutdown(False)


def on_configure(factory, media):
    sources.append(media.get_element().get_by_name("src"))


if reader:
    factory.connect("media-configure", on_configure)
server.get_mount_points().add_factory("/" + mount, factory)
server.attach(None)
if reader:
    reader.set_state(Gst.State.PLAYING)
print("LISTENING", flush=True)
GLib.MainLoop().run()
