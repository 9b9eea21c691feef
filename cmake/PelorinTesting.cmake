# pelorin_add_test(<name>
#     SOURCES <files...>
#     LIBS <targets...>
#     [XVFB]            run under xvfb-run (a real X server)
#     [WEBENGINE]       QtWebEngine inside: implies XVFB, sandbox off only as root
#     [TIMEOUT <s>]     CTest time-out (default 120 s), times PELORIN_TEST_TIMEOUT_SCALE
#     [LABELS <labels>] CTest labels
#     [ENV <VAR=value...>])
#
# Builds one Qt Test executable and registers it with CTest. Widget tests without
# XVFB run on the offscreen platform.
#
# A time-out only ends a test that hangs: the times given are what a test
# takes on a quiet machine, scaled so that a busy one (a loaded CI runner,
# scripts/test --busy) does not end a test that is merely slow.
set(PELORIN_TEST_TIMEOUT_SCALE 3 CACHE STRING "Factor applied to every test's CTest time-out")
set(PELORIN_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
set(PELORIN_TEST_RUNTIME "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${PELORIN_TEST_HOME}" "${PELORIN_TEST_RUNTIME}")
file(CHMOD "${PELORIN_TEST_RUNTIME}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
function(pelorin_add_test name)
  cmake_parse_arguments(T "XVFB;WEBENGINE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/include")
  # Qt Test's QTRY_* bound as a hang guard (see the header).
  target_compile_options(${name} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/tests/include/TryBound.h>")
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${PELORIN_TEST_TIMEOUT_SCALE}")
  # Qt Test ends a test function after 300 s of its own; that guard is only
  # against a hang too, so it follows the test's time-out.
  math(EXPR _function_ms "${T_TIMEOUT} * 1000")
  # A home and runtime folder of this build tree: Qt Test's files live under
  # $HOME/.qttest, and two suites run at once (two checkouts, or scripts/test
  # beside a check) would otherwise write and delete each other's pictures,
  # caches and settings there.
  set(env "HOME=${PELORIN_TEST_HOME}" "XDG_RUNTIME_DIR=${PELORIN_TEST_RUNTIME}"
      "QT_QPA_FONTDIR=/usr/share/fonts" "QTEST_FUNCTION_TIMEOUT=${_function_ms}" ${T_ENV})
  if(T_WEBENGINE)
    set(T_XVFB ON)
    list(APPEND env "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --disable-background-networking --disable-component-update")
  endif()
  if(T_XVFB)
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display $<TARGET_FILE:${name}>)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
