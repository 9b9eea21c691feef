# X11 capture: xcb with MIT-SHM, RandR and XFixes; FFmpeg's x11grab device.
pkg_check_modules(CASTREL_CAPTURE REQUIRED IMPORTED_TARGET
  xcb xcb-shm xcb-randr xcb-xfixes libavformat libavdevice libavcodec libavutil libswscale)
list(APPEND _castrel_libs PkgConfig::CASTREL_CAPTURE)
# PulseAudio (asynchronous client API) for the microphone and the sound card.
pkg_check_modules(CASTREL_AUDIO REQUIRED IMPORTED_TARGET libpulse)
list(APPEND _castrel_libs PkgConfig::CASTREL_AUDIO)
