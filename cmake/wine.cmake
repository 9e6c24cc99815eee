# Tests that run Windows programs under Wine share one session (prefix, Xvfb, wineserver),
# set up and torn down by CTest fixtures.
set(QUILLON_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/run.sh)
set(QUILLON_WINE_SESSION ${CMAKE_SOURCE_DIR}/tests/wine/session.sh)

function(quillon_wine_session)
  add_test(NAME win.session.start COMMAND ${QUILLON_WINE_SESSION} start ${QUILLON_WINE_DIR})
  set_tests_properties(win.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 400)
  add_test(NAME win.session.stop COMMAND ${QUILLON_WINE_SESSION} stop ${QUILLON_WINE_DIR})
  set_tests_properties(win.session.stop PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# quillon_add_wine_test(NAME <name> COMMAND <target-or-exe> [args...] [TIMEOUT s] [SERIAL])
# SERIAL: the test starts the real program (one instance per Wine session).
function(quillon_add_wine_test)
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUILLON_WINE_DIR=${QUILLON_WINE_DIR};QUILLON_TIMEOUT=${T_TIMEOUT};QUILLON_DIST_DIR=${QUILLON_DIST_DIR}")
  if(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK quillon-instance)
  endif()
endfunction()
