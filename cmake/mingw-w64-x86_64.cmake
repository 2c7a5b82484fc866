# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix
# threads variant, g++-mingw-w64-x86-64-posix, whose C++ library has
# std::thread): the windows preset (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SEEDSPROUT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEEDSPROUT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEEDSPROUT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SEEDSPROUT_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SEEDSPROUT_MINGW})
# Libraries and headers from the MinGW tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
