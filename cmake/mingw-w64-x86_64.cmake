# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers. The
# POSIX-threads variants are the ones whose C++ library has std::thread and
# std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANTE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANTE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANTE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANTE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANTE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test program runs under Wine on Linux hosts.
find_program(ORVANTE_WINE NAMES wine wine64)
if(ORVANTE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANTE_WINE})
endif()
