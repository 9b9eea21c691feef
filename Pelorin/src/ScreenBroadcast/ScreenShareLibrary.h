#pragma once

struct LiveMediaConfig;
struct MediaConfig;

// The four calls of the desktop-sharing library that the screen broadcast
// makes, always from its driver's thread. The default forwards to
// DesktopShareNet; another implementation can be put in its place (the
// broadcast's tests use one that records the calls).
class ScreenShareLibrary
{
public:
    virtual ~ScreenShareLibrary() = default;

    virtual int init(const MediaConfig &config);
    // Pushes to the RTSP server of config's URL (the pusher mode).
    virtual bool startLive(const LiveMediaConfig &config);
    virtual void stopLive();
    virtual void destroy();

    // The one in use; never null.
    static ScreenShareLibrary *current();
    // Puts library in place of the default (nullptr restores it). The caller
    // keeps ownership; no broadcast may run while it is changed.
    static void install(ScreenShareLibrary *library);
};
