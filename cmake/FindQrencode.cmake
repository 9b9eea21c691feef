# Finds libqrencode and defines Qrencode::Qrencode.
include(PelorinFindLibrary)
pelorin_find_library(Qrencode Qrencode::Qrencode HEADER qrencode.h NAMES qrencode PKG libqrencode)
