# pelorin_find_library(<Package> <Target> HEADER <file> NAMES <libs...>
#                      [PKG <pkg-config module>] [SUFFIXES <include suffixes...>])
#
# The body of our find modules for libraries without a CMake package: looks for
# the header and the library (with pkg-config's hints when there is a .pc file)
# and defines the imported target <Target>.
function(pelorin_find_library package target)
  cmake_parse_arguments(F "" "HEADER;PKG" "NAMES;SUFFIXES" ${ARGN})
  if(F_PKG)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(PC_${package} QUIET ${F_PKG})
    endif()
  endif()
  find_path(${package}_INCLUDE_DIR ${F_HEADER} HINTS ${PC_${package}_INCLUDE_DIRS} PATH_SUFFIXES ${F_SUFFIXES})
  find_library(${package}_LIBRARY NAMES ${F_NAMES} HINTS ${PC_${package}_LIBRARY_DIRS})
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(${package} REQUIRED_VARS ${package}_LIBRARY ${package}_INCLUDE_DIR)
  set(${package}_FOUND ${${package}_FOUND} PARENT_SCOPE)
  if(${package}_FOUND AND NOT TARGET ${target})
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION "${${package}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${${package}_INCLUDE_DIR}")
  endif()
  mark_as_advanced(${package}_INCLUDE_DIR ${package}_LIBRARY)
endfunction()
