# Finds the Intel Media SDK dispatcher (libmfx) and defines Mfx::Mfx.
include(PelorinFindLibrary)
pelorin_find_library(Mfx Mfx::Mfx HEADER mfxvideo.h NAMES mfx PKG libmfx SUFFIXES mfx)
