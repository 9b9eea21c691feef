/*
 * Carries a desktop share from screen and sound capture through the encoders to one live delivery:
 * an FFmpeg push, an RTSP server or an RTSP pusher. The stages build on each other: StartEncoder
 * refuses to run before StartCapture has succeeded, and StartLive before StartEncoder has; Destroy
 * takes them down from the delivery back to the capture. Viewers of the RTSP server act back on
 * the capture, which is paused while nobody watches. Each shared part has its own lock:
 * captureMutex for the capturer, mutex for the server and pusher pointers, ffmpegMutex for the
 * FFmpeg push and clientsMutex for the viewer sets.
 */
#include "ShareEngine.h"

#include <cstdio>

#include "AACSource.h"
#include "DXGIScreenCapture.h"
#include "DisplayInfo.h"
#include "EventLoop.h"
#include "FfmpegRtspPusher.h"
#include "GDIScreenCapture.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "RtspPusher.h"
#include "RtspServer.h"
#include "CTimeTaskManager.h"

// The engine is built on the first call, and C++ makes concurrent first calls wait for that one
// construction. Its destructor runs at normal process exit, which is when a share still going is
// shut down.
ShareEngine& ShareEngine::Instance()
{
    static ShareEngine engine;
    return engine;
}

ShareEngine::ShareEngine() : eventLoop(new xop::EventLoop(1))
{
    CTimeTaskManager::Instance().Start();
}

// The reconnect loop is stopped and joined first, so that it cannot reopen a delivery while the
// deliveries are being closed. The event loop goes last because the RTSP server and pusher were
// created on it.
ShareEngine::~ShareEngine()
{
    userStop = true;
    sleepCv.notify_all();
    JoinReconnect();
    StopLiveInternal(DesktopShareNet::LIVE_RTSP_SERVER, true);
    StopLiveInternal(DesktopShareNet::LIVE_RTSP_PUSHER, true);
    Destroy();
    delete eventLoop;
}

// Returns 0 when both capture and encoders run, -3 when the encoders failed, and otherwise the
// code of StartCapture: -1 for the frame rate or the screen, -2 for the audio. A repeated call
// first tears the running engine down.
int ShareEngine::Init(const EncodeConfig& settings)
{
    if (initialized) {
        // This closes an FFmpeg push whatever the type says, which Destroy does not do. An RTSP
        // server is left alone by this type and is stopped by Destroy just after.
        if (live)
            StopLive(DesktopShareNet::LIVE_RTSP_PUSHER, true);
        Destroy();
    }
    config = settings;
    if (config.framerate <= 0) {
        fprintf(stderr, "Frame rate %d refused \n", config.framerate);
        return -1;
    }
    const int rc = StartCapture(config.monitor, config.framerate);
    if (rc < 0)
        return rc;
    // StartEncoder writes the size it settles on into its argument before storing it in config, so
    // it works on a copy and config changes only once the size is final.
    EncodeConfig encode = config;
    if (StartEncoder(encode) < 0)
        return -3;
    initialized = true;
    return 0;
}

// Prefers DXGI and falls back to GDI when DXGI cannot start on this monitor. A capturer that
// already exists is kept, so another monitor index takes effect only after StopCapture.
int ShareEngine::StartCapture(int monitor, int fps)
{
    if (fps <= 0) {
        fprintf(stderr, "Frame rate %d refused \n", fps);
        return -1;
    }
    if (EnumDisplays().empty()) {
        fprintf(stderr, "Monitor not found. \n");
        return -1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(captureMutex);
        if (!screenCapture) {
            fprintf(stderr, "DXGI Screen capture start, monitor index: %d \n", monitor);
            ScreenCapture* shm = new DXGIScreenCapture();
            if (shm->Init(monitor, fps)) {
                screenCapture = shm;
            } else {
                fprintf(stderr, "DXGI Screen capture start failed, monitor index: %d \n", monitor);
                delete shm;
                fprintf(stderr, "GDI Screen capture start, monitor index: %d \n", monitor);
                ScreenCapture* grab = new GDIScreenCapture();
                if (!grab->Init(monitor, fps)) {
                    fprintf(stderr, "Screen capture start failed, monitor index: %d \n", monitor);
                    delete grab;
                    return -1;
                }
                screenCapture = grab;
            }
            // Recorded only together with a new capturer, so the size stays that of the start even
            // if the monitor's resolution changes later.
            int w = 0, h = 0;
            MonitorSize(monitor, w, h);
            startedWidth = w;
            startedHeight = h;
        }
    }
    // On failure the screen capturer stays but captureStarted remains false, so StartEncoder
    // refuses. A further StartCapture reuses that capturer and tries only the audio again.
    if (config.enableMic || config.enableSoundCard) {
        if (!audioCapture.Init(config.enableMic, config.enableSoundCard)) {
            fprintf(stderr, "init audio failed \n");
            return -2;
        }
    }
    captureStarted = true;
    return 0;
}

int ShareEngine::StopCapture()
{
    // Cleared first so the video thread stops using the capturer.
    const bool wasStarted = captureStarted.exchange(false);
    {
        // Also the capturer a start left behind when the audio failed.
        std::lock_guard<std::recursive_mutex> lock(captureMutex);
        if (screenCapture) {
            screenCapture->Close();
            delete screenCapture;
            screenCapture = nullptr;
        }
    }
    // The exchange above gives true to one caller only, so the audio is stopped once per completed
    // start.
    if (wasStarted)
        audioCapture.Stop();
    return 0;
}

bool ShareEngine::RestartCapture()
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex);
    return screenCapture && screenCapture->Restart();
}

void ShareEngine::MonitorSizeOfCapture(int& width, int& height)
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex);
    width = height = 0;
    if (screenCapture)
        screenCapture->GetMonitorSize(width, height);
}

// The caller's width and height are written only on success. Sizes of zero or below count as
// failure before the conversion to unsigned, where -1 would turn into 4294967295.
bool ShareEngine::GetScreenImage(uint8_t* buffer, size_t capacity, unsigned int& width, unsigned int& height)
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex);
    if (!screenCapture || !buffer)
        return false;
    int w = 0, h = 0;
    if (!screenCapture->CaptureFrame(buffer, capacity, w, h) || w <= 0 || h <= 0)
        return false;
    width = unsigned(w);
    height = unsigned(h);
    return true;
}

// `settings` is also an output: a missing size is filled in and a large one capped, and the result
// becomes config.
int ShareEngine::StartEncoder(EncodeConfig& settings)
{
    if (!captureStarted)
        return -1;
    if (encoderStarted) {
        fprintf(stderr, "Encoder already running \n");
        return -1;
    }
    if (settings.framerate <= 0) {
        fprintf(stderr, "Frame rate %d refused \n", settings.framerate);
        return -1;
    }
    // One missing side replaces both: 1280 x 0 takes the capturer's width and height, and the 1280
    // is dropped.
    if (settings.width == 0 || settings.height == 0) {
        std::lock_guard<std::recursive_mutex> lock(captureMutex);
        settings.width = screenCapture ? screenCapture->GetWidth() : 0;
        settings.height = screenCapture ? screenCapture->GetHeight() : 0;
        // A capturer that has no picture yet reports 0 x 0: the monitor's
        // rectangle is the size it will deliver.
        if ((settings.width == 0 || settings.height == 0) && screenCapture)
            screenCapture->GetMonitorSize(settings.width, settings.height);
    }
    // Exceeding either limit sets both sides, without scaling: 2560 x 1440 and 1200 x 1920 both
    // become 1920 x 1080, while 1600 x 900 is kept.
    if (settings.width > 1920 || settings.height > 1080) {
        settings.width = 1920;
        settings.height = 1080;
    }
    config = settings;
    h264Encoder.SetCodec(config.codec);
    // Integer division drops the remainder: a bitrate of 2,500,999 is passed on as 2,500.
    if (!h264Encoder.Init(config.framerate, config.bitrate / 1000, config.width, config.height))
        return -1;
    if (config.enableSubStream) {
        // The sub stream uses this codec whatever config.codec selects for the main one.
        subH264Encoder.SetCodec("x264");
        if (!subH264Encoder.Init(config.subFramerate, config.subBitrate / 1000, config.subWidth, config.subHeight))
            return -1;
    }
    if (!aacEncoder.Init(audioCapture.GetSamplerate(), audioCapture.GetChannels())) {
        fprintf(stderr, "init aac encoder failed \n");
        return -1;
    }
    // Set before the threads are created, so each of them already finds it true when it begins.
    encoderStarted = true;
    videoThread = std::make_shared<std::thread>([this] { EncodeVideo(); });
    if (config.enableMic || config.enableSoundCard)
        audioThread = std::make_shared<std::thread>([this] { EncodeAudio(); });
    return 0;
}

// Clears the flag, then waits for both encode threads. It must not be called from either of them,
// since a thread cannot join itself.
int ShareEngine::StopEncoder()
{
    if (encoderStarted) {
        encoderStarted = false;
        if (videoThread) {
            videoThread->join();
            videoThread.reset();
        }
        if (audioThread) {
            audioThread->join();
            audioThread.reset();
        }
        // Destroyed only after the joins, when no encode thread can still be using them.
        h264Encoder.Destroy();
        subH264Encoder.Destroy();
        aacEncoder.Encoder().Destroy();
    }
    return 0;
}

// Only one delivery can be live at a time, so a second start is refused until StopLive.
bool ShareEngine::StartLive(DesktopShareNet::LiveType type, const LiveMediaConfig& settings)
{
    if (!encoderStarted || live)
        return false;
    // A loop left from an earlier push has ended: it is joined before a new start.
    JoinReconnect();
    userStop = false;
    // A user stop leaves this flag true; if it stayed so, the interrupt callback of the next
    // FFmpeg push would end its connect at once.
    ffmpegAbort = false;
    liveConfig = settings;
    return StartLiveLocked(type, settings);
}

xop::MediaSession* ShareEngine::NewSession(const std::string& suffix, bool withAudio)
{
    xop::MediaSession* session = xop::MediaSession::Create(suffix, 2);
    session->AddSource(xop::MEDIA_CHANNEL_VIDEO, xop::H264Source::Create());
    // Rate and channel count come from the same getters that set up aacEncoder, so the session
    // describes the sound that is really encoded.
    if (withAudio)
        session->AddSource(xop::MEDIA_CHANNEL_AUDIO,
                           xop::AACSource::Create(uint32_t(audioCapture.GetSamplerate()),
                                                  uint8_t(audioCapture.GetChannels()), false));
    return session;
}

// config.ffmpegPush outranks `type`: with it set, even a request for the RTSP server becomes a
// push to settings.url. Each branch sets `live` only once its delivery has started.
bool ShareEngine::StartLiveLocked(DesktopShareNet::LiveType type, const LiveMediaConfig& settings)
{
    const bool withAudio = config.enableMic || config.enableSoundCard;
    if (config.ffmpegPush) {
        std::lock_guard<std::mutex> lock(ffmpegMutex);
        // A failed Open leaves its pusher here, and a pusher can be opened only once, so each
        // start closes the old object and makes a new one.
        if (ffmpegPusher) {
            ffmpegPusher->Close();
            delete ffmpegPusher;
        }
        ffmpegPusher = new FfmpegRtspPusher();
        // Must precede Open, which may block while ffmpegMutex is held. StopLive cannot reach the
        // pusher then, but it can raise this flag.
        ffmpegPusher->SetAbortFlag(&ffmpegAbort);
        FfmpegPushConfig push;
        push.width = config.width;
        push.height = config.height;
        push.bitrateKbps = config.bitrate / 1000;
        push.framerate = config.framerate;
        // A group of pictures as long as the frame rate spans one second: 25 pictures at 25 fps.
        push.gop = config.framerate;
        push.url = settings.url;
        push.codec = config.codec;
        push.hasAudio = withAudio;
        if (ffmpegPusher->Open(push) == 0) {
            live = true;
            return true;
        }
        return false;
    }
    if (type == DesktopShareNet::LIVE_RTSP_SERVER) {
        std::shared_ptr<xop::RtspServer> server = xop::RtspServer::Create(eventLoop);
        // The address given is the one listened on: "127.0.0.1" stays loopback.
        if (!server->Start(settings.ip, settings.port))
            return false;
        xop::MediaSession* session = NewSession(settings.suffix, withAudio);
        // The server is already listening, so the callbacks are attached before AddSession; a
        // viewer could otherwise join without being counted.
        session->AddNotifyConnectedCallback(
            [this](xop::MediaSessionId, std::string ip, uint16_t port) { OnMainClientConnect(ip, port); });
        session->AddNotifyDisconnectedCallback(
            [this](xop::MediaSessionId, std::string ip, uint16_t port) { OnMainClientDisconnect(ip, port); });
        const uint32_t mainId = server->AddSession(session);
        fprintf(stderr, "RTSP Server start: rtsp://%s:%hu/%s \n", settings.ip.c_str(), settings.port,
                settings.suffix.c_str());
        // Zero stands for no sub session; Destroy tests it before removing one.
        uint32_t subId = 0;
        if (config.enableSubStream) {
            xop::MediaSession* sub = NewSession(settings.subSuffix, withAudio);
            sub->AddNotifyConnectedCallback(
                [this](xop::MediaSessionId, std::string ip, uint16_t port) { OnSubClientConnect(ip, port); });
            sub->AddNotifyDisconnectedCallback(
                [this](xop::MediaSessionId, std::string ip, uint16_t port) { OnSubClientDisconnect(ip, port); });
            subId = server->AddSession(sub);
            fprintf(stderr, "RTSP Server sub start: rtsp://%s:%hu/%s \n", settings.ip.c_str(), settings.port,
                    settings.subSuffix.c_str());
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            rtspServer = server;
            mainSessionId = mainId;
            subSessionId = subId;
        }
        // Must come before PublishPause, which does nothing while this is false. With no viewers
        // yet, that call pauses the capture until the first one connects.
        serverLive = true;
        PublishPause();
        live = true;
        return true;
    }
    if (type == DesktopShareNet::LIVE_RTSP_PUSHER) {
        std::shared_ptr<xop::RtspPusher> pusher = xop::RtspPusher::Create(eventLoop);
        pusher->AddSession(NewSession("live", withAudio));
        // On failure the local pointer is the only one held here and rtspPusher stays unchanged.
        if (pusher->OpenUrl(settings.url) != 0) {
            fprintf(stderr, "RTSP Pusher: Open url(%s) failed. \n", settings.url.c_str());
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            rtspPusher = pusher;
        }
        pusherLive = true;
        fprintf(stderr, "RTSP Pusher start: Push stream to  %s ... \n", settings.url.c_str());
        live = true;
        return true;
    }
    // Marks the engine live without opening a delivery.
    if (type == DesktopShareNet::LIVE_RESERVED) {
        live = true;
        return true;
    }
    return false;
}

// With byUser false only the delivery is closed: neither stop flag is raised and the reconnect
// loop is not joined.
void ShareEngine::StopLive(DesktopShareNet::LiveType type, bool byUser)
{
    if (byUser) {
        // Set before any lock: a blocked FFmpeg connect or write ends at once,
        // and a running reconnect loop ends at its next test.
        userStop = true;
        ffmpegAbort = true;
        sleepCv.notify_all();
    }
    StopLiveInternal(type, byUser);
    if (byUser) {
        JoinReconnect();
        // A loop that reopened the push just before it saw the stop.
        StopLiveInternal(type, true);
    }
}

// An FFmpeg push is looked for first and ends the call, whatever `type` is, matching its
// precedence in StartLiveLocked. Without one, `type` selects what is closed, and nothing happens
// if that delivery does not exist.
void ShareEngine::StopLiveInternal(DesktopShareNet::LiveType type, bool byUser)
{
    // The reconnect loop's own stop leaves a user's stop standing.
    if (byUser)
        userStop = true;
    live = false;
    {
        std::lock_guard<std::mutex> lock(ffmpegMutex);
        if (ffmpegPusher) {
            ffmpegPusher->Close();
            delete ffmpegPusher;
            ffmpegPusher = nullptr;
            return;
        }
    }
    if (type == DesktopShareNet::LIVE_RTSP_SERVER) {
        std::shared_ptr<xop::RtspServer> server;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Taken out under the lock but stopped outside it, so IsConnected and GetStatusInfo
            // need not wait for the stop, and a second caller finds the pointer empty.
            server.swap(rtspServer);
        }
        if (server) {
            // Cleared before Stop, so that a viewer dropping off during the stop no longer makes
            // PublishPause pause the capture.
            serverLive = false;
            server->Stop();
            server.reset();
            std::lock_guard<std::mutex> lock(clientsMutex);
            mainClients.clear();
            fprintf(stderr, "RTSP Server stop. \n");
        }
    } else if (type == DesktopShareNet::LIVE_RTSP_PUSHER) {
        std::shared_ptr<xop::RtspPusher> pusher;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pusher.swap(rtspPusher);
        }
        if (pusher) {
            pusherLive = false;
            pusher->Close();
            fprintf(stderr, "RTSP Pusher stop. \n");
        }
    }
}

// Server and pusher are detached under the lock and closed after it is released. An FFmpeg push is
// not closed here but in StopLiveInternal.
void ShareEngine::Destroy()
{
    std::shared_ptr<xop::RtspServer> server;
    std::shared_ptr<xop::RtspPusher> pusher;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (rtspPusher && rtspPusher->IsConnected())
            pusher.swap(rtspPusher);
        if (rtspServer) {
            rtspServer->RemoveSession(mainSessionId);
            if (subSessionId != 0)
                rtspServer->RemoveSession(subSessionId);
            server.swap(rtspServer);
        }
        mainClientCount = 0;
        subClientCount = 0;
    }
    if (pusher) {
        pusherLive = false;
        pusher->Close();
    }
    if (server) {
        serverLive = false;
        server->Stop();
    }
    // The encoders stop first because this joins the encode threads; StopCapture then deletes the
    // capturer they draw from.
    StopEncoder();
    StopCapture();
    initialized = false;
}

// For the server, connected means at least one viewer of the main session; viewers of the sub
// session do not count.
bool ShareEngine::IsConnected(DesktopShareNet::LiveType type)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (type == DesktopShareNet::LIVE_RTSP_SERVER)
        return rtspServer && mainClientCount > 0;
    if (type == DesktopShareNet::LIVE_RTSP_PUSHER)
        return rtspPusher && rtspPusher->IsConnected();
    return false;
}

std::string ShareEngine::GetStatusInfo()
{
    std::string text;
    if (encoderStarted) {
        text += "Encoder: " + config.codec + " \n\n";
        text += "Encoding framerate: " + std::to_string(framesLastSecond.load()) + " \n\n";
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (rtspServer) {
        size_t clients = 0;
        {
            // Nested inside `mutex`. Code holding clientsMutex must therefore not go on to take
            // `mutex`, or the two orders could deadlock.
            std::lock_guard<std::mutex> setLock(clientsMutex);
            clients = mainClients.size();
        }
        text += "RTSP Server (connections): " + std::to_string(clients) + " \n\n";
    }
    if (rtspPusher)
        text += std::string("RTSP Pusher: ") + (rtspPusher->IsConnected() ? "connected" : "disconnected") + " \n\n";
    return text;
}

// Applies only while the RTSP server is live, since a push has no viewers to count. A single
// viewer of either session keeps the capture running.
void ShareEngine::PublishPause()
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex);
    if (!screenCapture || !serverLive)
        return;
    const bool pause = mainClientCount == 0 && subClientCount == 0;
    // The exchange returns the previous state, so a message appears only when the state really
    // changes, not when a second viewer joins.
    if (screenCapture->paused.exchange(pause) != pause)
        fprintf(stderr, "Screen capture %s \n", pause ? "paused" : "resumed");
}

// Updates one session's viewer set and its counter, then re-evaluates the pause. The locks are
// taken one after another, never nested, so a slow capture restart does not hold up readers of the
// sets.
void ShareEngine::ClientChange(std::set<std::string>& set, std::atomic<int>& counter, const std::string& key,
                               bool connect)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(clientsMutex);
        // Tested before the insert, and per session: the first sub viewer triggers a restart even
        // if main viewers are already watching.
        first = connect && set.empty();
    }
    if (first) {
        // The first viewer of a session gets a freshly opened capture.
        std::lock_guard<std::recursive_mutex> lock(captureMutex);
        if (screenCapture) {
            screenCapture->Restart();
            fprintf(stderr, "Screen capture restarted for the first client \n");
        }
    }
    {
        std::lock_guard<std::mutex> lock(clientsMutex);
        if (connect)
            set.insert(key);
        else
            set.erase(key);
        fprintf(stderr, "RTSP client: %u\n", unsigned(set.size()));
        // Derived from the set rather than counted up and down: the same key connecting twice
        // still gives 1, and an unknown key leaving changes nothing. Being atomic, it can be read
        // by PublishPause without clientsMutex.
        counter = int(set.size());
    }
    PublishPause();
}

// The port is part of the key, so two viewers from one address count separately. The disconnect
// handler must build the key the same way, or the viewer would never be removed.
void ShareEngine::OnMainClientConnect(std::string ip, unsigned short port)
{
    ClientChange(mainClients, mainClientCount, ip + ":" + std::to_string(port), true);
}

void ShareEngine::OnMainClientDisconnect(std::string ip, unsigned short port)
{
    ClientChange(mainClients, mainClientCount, ip + ":" + std::to_string(port), false);
}

// Works on the sub session's own set and counter, so main and sub viewers are tallied apart and
// meet only in PublishPause.
void ShareEngine::OnSubClientConnect(std::string ip, unsigned short port)
{
    ClientChange(subClients, subClientCount, ip + ":" + std::to_string(port), true);
}

void ShareEngine::OnSubClientDisconnect(std::string ip, unsigned short port)
{
    ClientChange(subClients, subClientCount, ip + ":" + std::to_string(port), false);
}
