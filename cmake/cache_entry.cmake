# Prints one entry of a configured build's cache, so the scripts use what CMake
# found and the project declares instead of looking again:
#   cmake -D BUILD=<build folder> -D ENTRY=<name> -P cmake/cache_entry.cmake
# Fails, printing nothing, when the folder is not configured or the entry is
# unset or a lookup that found nothing.
if(NOT EXISTS "${BUILD}/CMakeCache.txt")
  message(FATAL_ERROR "${BUILD} is not a configured build folder.")
endif()
load_cache("${BUILD}" READ_WITH_PREFIX "" "${ENTRY}")
if(NOT ${ENTRY})
  message(FATAL_ERROR "${ENTRY} is not set in ${BUILD}.")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${${ENTRY}}")
