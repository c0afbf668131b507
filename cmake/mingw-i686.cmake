# mingw-i686.cmake - cross-build for 32-bit Windows with Debian's mingw-w64
# (packages g++-mingw-w64-i686 and binutils-mingw-w64-i686, installed by
# scripts/setup-windows.sh). Programs built for the target run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VORN_MINGW_PREFIX i686-w64-mingw32 CACHE STRING
    "Target triplet prefixed to the cross tools")

set(CMAKE_C_COMPILER ${VORN_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VORN_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${VORN_MINGW_PREFIX}-dlltool CACHE FILEPATH
    "dlltool that makes import libraries from .def files")
set(CMAKE_OBJDUMP ${VORN_MINGW_PREFIX}-objdump CACHE FILEPATH "")

# Find headers and libraries in the target's sysroot only, build tools on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# add_test() of a target executable runs it through wine.
find_program(VORN_WINE wine)
if(VORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_WINE})
endif()
