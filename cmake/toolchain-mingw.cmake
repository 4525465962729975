# Cross-compilation for Windows with Debian's MinGW-w64 (posix thread model).
# TARNVIK_ARCH selects the target: i686 (the product) or x86_64.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED TARNVIK_ARCH)
    set(TARNVIK_ARCH i686)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${TARNVIK_ARCH})
set(_triple ${TARNVIK_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# A rebuild after switching branches compiles only what changed in content.
find_program(TARNVIK_CCACHE ccache)
if(TARNVIK_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${TARNVIK_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TARNVIK_CCACHE})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
