# Tests that run Windows programs under Wine share one session (prefix, Xvfb, wineserver),
# set up and torn down by CTest fixtures.
set(QUILLON_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/run.sh)
set(QUILLON_WINE_SESSION ${CMAKE_SOURCE_DIR}/tests/wine/session.sh)

function(quillon_wine_session)
  add_test(NAME win.session.start COMMAND ${QUILLON_WINE_SESSION} start ${QUILLON_WINE_DIR})
  set_tests_properties(win.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 400)
  add_test(NAME win.session.stop COMMAND ${QUILLON_WINE_SESSION} stop ${QUILLON_WINE_DIR})
  set_tests_properties(win.session.stop PROPERTIES FIXTURES_CLEANUP wine)
  # A second session whose screen is scaled to 200 %, for the tests that check scaling.
  add_test(NAME win.session192.start
    COMMAND ${QUILLON_WINE_SESSION} start ${QUILLON_WINE_DIR}-192 192)
  set_tests_properties(win.session192.start PROPERTIES FIXTURES_SETUP wine192 TIMEOUT 400)
  add_test(NAME win.session192.stop COMMAND ${QUILLON_WINE_SESSION} stop ${QUILLON_WINE_DIR}-192)
  set_tests_properties(win.session192.stop PROPERTIES FIXTURES_CLEANUP wine192)
endfunction()

# The native build's quillon-server in test mode, shared by the Windows tests that ask for it.
set(QUILLON_SERVER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/server/server.sh)
set(QUILLON_SERVER_STATE ${CMAKE_BINARY_DIR}/server-state)

function(quillon_server_fixture)
  get_filename_component(bin ${CMAKE_BINARY_DIR}/../native/server/quillon-server ABSOLUTE)
  add_test(NAME win.server.start COMMAND ${QUILLON_SERVER_SCRIPT} start ${QUILLON_SERVER_STATE})
  set_tests_properties(win.server.start PROPERTIES FIXTURES_SETUP server TIMEOUT 60
    ENVIRONMENT "QUILLON_SERVER_BIN=${bin}")
  add_test(NAME win.server.stop COMMAND ${QUILLON_SERVER_SCRIPT} stop ${QUILLON_SERVER_STATE})
  set_tests_properties(win.server.stop PROPERTIES FIXTURES_CLEANUP server TIMEOUT 60)
endfunction()

# quillon_add_wine_test(NAME <name> COMMAND <target-or-exe> [args...] [TIMEOUT s] [SERIAL] [SERVER]
#                       [DPI 192])
# SERIAL: the test starts the real program (one instance per Wine session).
# DPI 192: the test runs in the session scaled to 200 %.
# SERVER: the test needs quillon-server; QUILLON_SERVER_PORT_FILE names (as a Wine path) the file
# holding its port.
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
    list(APPEND fixtures server)
    list(APPEND env "QUILLON_SERVER_PORT_FILE=Z:${QUILLON_SERVER_STATE}/port")
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
  if(T_SERIAL AND T_DPI)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK quillon-instance-192)
  elseif(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK quillon-instance)
  endif()
endfunction()
