# Cross toolchain for the 32-bit Windows program: mingw-w64 for i686 (Debian's g++-mingw-w64-i686).
# Prefers the win32 thread variant of the compiler (the program has one thread and needs no
# winpthread), then the posix variant, then the plain driver name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ORVEX_MINGW_TARGET i686-w64-mingw32)
find_program(ORVEX_MINGW_CXX NAMES ${ORVEX_MINGW_TARGET}-g++-win32 ${ORVEX_MINGW_TARGET}-g++-posix
             ${ORVEX_MINGW_TARGET}-g++ REQUIRED)
find_program(ORVEX_MINGW_WINDRES NAMES ${ORVEX_MINGW_TARGET}-windres REQUIRED)
set(CMAKE_CXX_COMPILER ${ORVEX_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ORVEX_MINGW_WINDRES})

# Headers and libraries come only from the mingw tree beside the compiler (<prefix>/bin/../<target>);
# programs run on the build machine.
get_filename_component(ORVEX_MINGW_PREFIX ${ORVEX_MINGW_CXX} DIRECTORY)
get_filename_component(ORVEX_MINGW_PREFIX ${ORVEX_MINGW_PREFIX} DIRECTORY)
set(CMAKE_FIND_ROOT_PATH ${ORVEX_MINGW_PREFIX}/${ORVEX_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
