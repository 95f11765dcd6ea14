# CMake toolchain file: cross-build for 64-bit Windows with Debian's mingw-w64.
#
# The explicitly suffixed -posix compilers are named on purpose: the
# unsuffixed x86_64-w64-mingw32-g++ is an alternatives link that switches to
# the win32 threading variant as soon as that one gets installed.
#
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake ...
# Static GLFW/GLEW built by scripts/windows-deps.sh live under
# build/windows/deps/x86_64 and are searched as an extra find root, and so
# is build/windows/deps, whose include/ holds glm alone.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Same floating-point results as the other builds: no fused multiply-add
# contraction behind the program's back.
set(CMAKE_C_FLAGS_INIT   "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

# Windows programs link everything but Windows' own DLLs statically:
# libgcc, libstdc++ and winpthread included, so an .exe runs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(_creasewell_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH
    /usr/${MINGW_TRIPLET}
    ${_creasewell_root}/build/windows/deps/x86_64
    ${_creasewell_root}/build/windows/deps)   # include/glm only
# glm is header-only and comes from the host's libglm-dev, through a folder
# holding it alone (never /usr/include itself: the host's C headers are
# not the Windows ones).
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_creasewell_root}/build/windows/deps/include)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
