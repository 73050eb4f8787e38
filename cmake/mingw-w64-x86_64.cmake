# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64);
# the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLL beside the exe: everything but the system's own DLLs is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a prefix of the build tree's own and in a Japanese locale
# compiled there, so that the ANSI code page is 932 as on a Japanese Windows (both made by the
# build, see tests/).
include(${CMAKE_CURRENT_LIST_DIR}/find_wine.cmake)
if(WINE_PROGRAM)
  set(VKSND_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(VKSND_WINE_LOCALES ${CMAKE_BINARY_DIR}/locale)
  set(VKSND_WINE_ENV WINEPREFIX=${VKSND_WINE_PREFIX} WINEDEBUG=-all LOCPATH=${VKSND_WINE_LOCALES} LC_ALL=ja_JP.UTF-8)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${VKSND_WINE_ENV} ${WINE_PROGRAM})
endif()
