# Finds libqrencode and defines Qrencode::Qrencode.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_QRENCODE QUIET libqrencode)
endif()
find_path(Qrencode_INCLUDE_DIR qrencode.h HINTS ${PC_QRENCODE_INCLUDE_DIRS})
find_library(Qrencode_LIBRARY NAMES qrencode HINTS ${PC_QRENCODE_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Qrencode REQUIRED_VARS Qrencode_LIBRARY Qrencode_INCLUDE_DIR)
if(Qrencode_FOUND AND NOT TARGET Qrencode::Qrencode)
  add_library(Qrencode::Qrencode UNKNOWN IMPORTED)
  set_target_properties(Qrencode::Qrencode PROPERTIES
    IMPORTED_LOCATION "${Qrencode_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Qrencode_INCLUDE_DIR}")
endif()
mark_as_advanced(Qrencode_INCLUDE_DIR Qrencode_LIBRARY)
