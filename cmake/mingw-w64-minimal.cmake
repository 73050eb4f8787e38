# A packager's own toolchain file at its plainest: the system and the compilers, nothing more.
# The release built from it must be the one that cmake/mingw-w64-x86_64.cmake gives, byte for
# byte, since the project itself sets what the release needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
