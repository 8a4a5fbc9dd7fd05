# Windows tests under Wine: one private prefix in the build folder, made by
# `wineboot --init` before the first test and stopped after the last, and every
# test run serially through an emulator that carries the prefix. Sets
# QUORVEL_TEST_PROPERTIES for the tests that need the prefix.
set(QUORVEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
# The toolchain file found the server beside Wine.
if(NOT WINESERVER_PROGRAM)
  message(FATAL_ERROR "wineserver was not found beside ${WINE_PROGRAM}.")
endif()

# No Mono or Gecko install prompts, and none of Wine's debug notices.
set(QUORVEL_WINE_ENV
  "WINEPREFIX=${QUORVEL_WINE_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${QUORVEL_WINE_ENV} ${WINE_PROGRAM})

# A server that stays up, with Wine's own processes started once by wineboot,
# lets each test start in a fraction of a second; it ends a minute after its
# last client, so an interrupted run leaves nothing for long. Both are cut off
# from the test's output, which ctest would otherwise wait on until they exit.
add_test(NAME wine_prefix_init
  COMMAND ${CMAKE_COMMAND} -E env ${QUORVEL_WINE_ENV} sh -c
    "\"$0\" -p60 </dev/null >/dev/null 2>&1 && \"$1\" wineboot --init </dev/null >/dev/null 2>&1"
    ${WINESERVER_PROGRAM} ${WINE_PROGRAM})
set_tests_properties(wine_prefix_init PROPERTIES FIXTURES_SETUP wine_prefix RUN_SERIAL TRUE)
# -k fails when no server is left; the test only makes sure none stays behind.
add_test(NAME wine_prefix_stop
  COMMAND ${CMAKE_COMMAND} -E env ${QUORVEL_WINE_ENV} sh -c "\"$0\" -k || true" ${WINESERVER_PROGRAM})
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix RUN_SERIAL TRUE)

set(QUORVEL_TEST_PROPERTIES FIXTURES_REQUIRED wine_prefix RUN_SERIAL TRUE)
