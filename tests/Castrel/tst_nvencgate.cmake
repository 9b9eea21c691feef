# The stub driver library, named as the real one, in a folder of its own.
if(NOT TARGET castrel_nvenc_stub)
  add_library(castrel_nvenc_stub SHARED "${CMAKE_CURRENT_SOURCE_DIR}/stubs/nvidia_encode_stub.c")
  set_target_properties(castrel_nvenc_stub PROPERTIES
    OUTPUT_NAME nvidia-encode PREFIX lib SUFFIX .so.1
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/nvenc-stub")
endif()
set(TEST_DEPENDS castrel_nvenc_stub)
