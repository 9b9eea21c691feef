// The library as a sender for the broadcast benchmark: captures the X screen
// of DISPLAY at 1920x1080, 25 fps, 2000 kbit/s and delivers it for a number of
// seconds, then stops. Prints "LIVE" once the delivery runs.
//   castrel_bench_sender server|ffmpegpush|pusher <address> <port> <seconds>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "DesktopShareNet.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s server|ffmpegpush|pusher <address> <port> <seconds>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    MediaConfig config;
    config.width = 1920;
    config.height = 1080;
    config.framerate = 25;
    config.bitrate = 2000000;
    config.enableMic = false;
    config.enableSoundCard = false;
    config.ffmpegPush = mode == "ffmpegpush";
    if (DesktopShareNet::Init(config) != 0) {
        fprintf(stderr, "Init failed\n");
        return 1;
    }
    LiveMediaConfig live;
    live.ip = argv[2];
    live.port = static_cast<unsigned short>(std::atoi(argv[3]));
    live.suffix = "live";
    live.url = "rtsp://" + live.ip + ":" + argv[3] + "/live.sdp";
    const auto type = mode == "server" ? DesktopShareNet::LIVE_RTSP_SERVER : DesktopShareNet::LIVE_RTSP_PUSHER;
    if (!DesktopShareNet::StartLive(type, live)) {
        fprintf(stderr, "StartLive failed\n");
        DesktopShareNet::Destroy();
        return 1;
    }
    printf("LIVE\n");
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[4])));
    DesktopShareNet::StopLive(type);
    DesktopShareNet::Destroy();
    return 0;
}
