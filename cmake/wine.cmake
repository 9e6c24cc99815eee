# Tests that run Windows programs under Wine, each in a session of its own.
set(QUILLON_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/run.sh)
set(QUILLON_WINE_SESSION ${CMAKE_SOURCE_DIR}/tests/wine/session.sh)

# Each Windows test runs in a session of its own (tests/wine/run.sh): a private copy of a template
# prefix, its own Xvfb, wineserver and, when it asks for one, its own quillon-server. CTest
# fixtures only make the two templates (100 % and 200 % screen scaling) once per run.
function(quillon_wine_session)
  add_test(NAME win.session.start COMMAND ${QUILLON_WINE_SESSION} prepare ${QUILLON_WINE_DIR})
  set_tests_properties(win.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 400)
  add_test(NAME win.session192.start
    COMMAND ${QUILLON_WINE_SESSION} prepare ${QUILLON_WINE_DIR}-192 192)
  set_tests_properties(win.session192.start PROPERTIES FIXTURES_SETUP wine192 TIMEOUT 400)
endfunction()

# The native build's quillon-server, started in test mode by run.sh for each test that needs it.
get_filename_component(QUILLON_SERVER_BIN ${CMAKE_BINARY_DIR}/../native/server/quillon-server ABSOLUTE)

# quillon_add_wine_test(NAME <name> COMMAND <target-or-exe> [args...] [TIMEOUT s] [SERVER]
#                       [DPI 192] [SERIAL])
# TIMEOUT: seconds for the program itself (default 120).
# DPI 192: the test runs in a session scaled to 200 %.
# SERVER: the test gets its own quillon-server; QUILLON_SERVER_PORT_FILE names (as a Wine path)
# the file holding its port.
# SERIAL is accepted and means nothing now: no session is shared.
function(quillon_add_wine_test)
  cmake_parse_arguments(T "SERIAL;SERVER" "NAME;TIMEOUT;DPI" "COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(fixtures wine)
  set(wine_dir ${QUILLON_WINE_DIR})
  set(dpi 96)
  if(T_DPI)
    set(fixtures wine192)
    set(wine_dir ${QUILLON_WINE_DIR}-192)
    set(dpi 192)
  endif()
  set(env "QUILLON_WINE_DIR=${wine_dir};QUILLON_WINE_DPI=${dpi};QUILLON_TIMEOUT=${T_TIMEOUT};QUILLON_DIST_DIR=${QUILLON_DIST_DIR}")
  if(T_SERVER)
    list(APPEND env "QUILLON_SERVER=1;QUILLON_SERVER_BIN=${QUILLON_SERVER_BIN}")
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  # A minute beyond the program's own limit for the session around it, so run.sh always gets
  # to clean up.
  math(EXPR ctest_timeout "${T_TIMEOUT} + 60")
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT ${ctest_timeout}
    ENVIRONMENT "${env}")
endfunction()
