# CMake toolchain file: cross-build for 32-bit Windows with Debian's mingw-w64.
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake ...
set(MINGW_ARCH i686)
# The same double arithmetic as the 64-bit build: SSE2 instead of the x87
# unit, whose 80-bit intermediates round differently.
set(MINGW_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
