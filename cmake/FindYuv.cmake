# Finds libyuv, which ships no pkg-config file, and defines Yuv::Yuv.
include(PelorinFindLibrary)
pelorin_find_library(Yuv Yuv::Yuv HEADER libyuv.h NAMES yuv)
