# FFmpeg (x264 through libavcodec, the scaler), libyuv and the Quick Sync and
# VA-API libraries of the encoders. The NVENC driver is loaded at run time.
pkg_check_modules(CASTREL_CODEC REQUIRED IMPORTED_TARGET
  libavcodec libavutil libswscale libswresample libmfx libva libva-drm)
list(APPEND _castrel_libs PkgConfig::CASTREL_CODEC yuv ${CMAKE_DL_LIBS})
