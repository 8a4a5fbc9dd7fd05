# Cross-compiles the Windows program with mingw-w64 (posix threads) and runs
# its tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# No libstdc++, libgcc or winpthread DLLs beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The one place that looks for Wine: the tests run under these, and the scripts
# read them from the cache (cmake/cache_entry.cmake). Debian puts the 64-bit
# launcher and server outside PATH.
find_program(WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
  get_filename_component(wine_folder "${WINE_PROGRAM}" DIRECTORY)
  find_program(WINESERVER_PROGRAM NAMES wineserver64 wineserver
    PATHS "${wine_folder}" /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
endif()
