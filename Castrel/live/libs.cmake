# FFmpeg's muxers and network layer for the FFmpeg-based RTSP push.
pkg_check_modules(CASTREL_LIVE REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
list(APPEND _castrel_libs PkgConfig::CASTREL_LIVE)
