# pelorin_subsystem(<target>
#     DIRS <folders below this source dir...>
#     [EXCLUDE <folders below this source dir...>]
#     [LIBS <targets linked publicly...>])
#
# Builds one subsystem of the main program as a static library from every
# source, header, form and resource file found below DIRS. Every folder that
# holds a header is on the include path, so code includes "PublicUtils.h".
# Resource files (.qrc) go into an object library whose objects reach every
# program that links the subsystem, so the resources register themselves
# without Q_INIT_RESOURCE.
function(pelorin_subsystem target)
  cmake_parse_arguments(M "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(files)
  set(qrcs)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.ui")
    file(GLOB_RECURSE found_qrc CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc")
    list(APPEND files ${found})
    list(APPEND qrcs ${found_qrc})
  endforeach()
  foreach(dir IN LISTS M_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    list(FILTER qrcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    return()
  endif()
  set(incdirs)
  foreach(f IN LISTS files)
    if(f MATCHES "\\.h$")
      get_filename_component(d "${f}" DIRECTORY)
      list(APPEND incdirs "${d}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES incdirs)

  add_library(${target} STATIC ${files})
  target_include_directories(${target} PUBLIC ${incdirs})
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTOUIC_SEARCH_PATHS "${incdirs}")
  if(qrcs)
    add_library(${target}_res OBJECT ${qrcs})
    set_target_properties(${target}_res PROPERTIES AUTORCC ON)
    target_link_libraries(${target}_res PRIVATE Qt5::Core)
    target_sources(${target} INTERFACE $<TARGET_OBJECTS:${target}_res>)
  endif()
endfunction()
