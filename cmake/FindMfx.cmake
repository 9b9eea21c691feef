# Finds the Intel Media SDK dispatcher (libmfx) and defines Mfx::Mfx.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_MFX QUIET libmfx)
endif()
find_path(Mfx_INCLUDE_DIR mfxvideo.h HINTS ${PC_MFX_INCLUDE_DIRS} PATH_SUFFIXES mfx)
find_library(Mfx_LIBRARY NAMES mfx HINTS ${PC_MFX_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mfx REQUIRED_VARS Mfx_LIBRARY Mfx_INCLUDE_DIR)
if(Mfx_FOUND AND NOT TARGET Mfx::Mfx)
  add_library(Mfx::Mfx UNKNOWN IMPORTED)
  set_target_properties(Mfx::Mfx PROPERTIES
    IMPORTED_LOCATION "${Mfx_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Mfx_INCLUDE_DIR}")
endif()
mark_as_advanced(Mfx_INCLUDE_DIR Mfx_LIBRARY)
