# What the two Windows toolchain files share; each sets MINGW_ARCH (x86_64 or
# i686) and MINGW_FLAGS first, then includes this file.
#
# The explicitly suffixed -posix compilers are named on purpose: the
# unsuffixed <arch>-w64-mingw32-g++ is an alternatives link that switches to
# the win32 threading variant as soon as that one gets installed.
#
# The libraries built by scripts/windows-deps.sh live under
# build/windows/deps/<arch> and are searched as an extra find root: static
# ones, and the import libraries of the GMP and MPFR DLLs (which find_library
# finds there; the DLLs are in its bin/).  So is build/windows/deps, which
# holds the header-only libraries (glm, nlohmann, CLI) alone, with CMake
# packages for nlohmann_json and CLI11.
#
# Programs built here run under Wine through scripts/wine-run.sh, the
# emulator CMake puts in front of them in tests (add_test, and the test
# listing of gtest_discover_tests), so a plain ctest runs them there.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})

set(MINGW_TRIPLET ${MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Same floating-point results as the other builds: no fused multiply-add
# contraction behind the program's back, plus what the arch needs.
#
# GCC for Windows does not realign the stack for the spills of 256- and
# 512-bit vectors (GCC bug 54412), so they are only 16-byte aligned, yet it
# moves them with aligned moves (vmovaps, vmovdqa64): these fault whenever
# the stack pointer there is no multiple of the vector's width, which depends
# on the calls that led there.  It has crashed on Windows and never under
# Wine, so Wine cannot prove it absent.  Every object is therefore assembled
# with each aligned vector move encoded as its unaligned twin (binutils 2.38
# and later), which costs nothing on aligned data on a processor with AVX;
# and the 256- and 512-bit targets stay in.  tests/CMakeLists.txt checks the
# flag on every object, scripts/vector-moves.sh the programs' machine code.
set(MINGW_UNALIGNED "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT   "-ffp-contract=off ${MINGW_UNALIGNED} ${MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off ${MINGW_UNALIGNED} ${MINGW_FLAGS}")

# Windows programs link everything but Windows' own DLLs and GMP's and
# MPFR's statically: libgcc, libstdc++ and winpthread included, so an .exe
# runs with nothing beside it but those two.  (-static leaves the two
# import libraries alone: they are linked by their paths.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(_creasewell_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH
    /usr/${MINGW_TRIPLET}
    ${_creasewell_root}/build/windows/deps/${MINGW_ARCH}
    ${_creasewell_root}/build/windows/deps)   # header-only libraries
# The header-only libraries come from the host's packages, through a folder
# holding them alone (never /usr/include itself: the host's C headers are
# not the Windows ones), so plain #include works as on Linux.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_creasewell_root}/build/windows/deps/include)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)   # -DCMAKE_CROSSCOMPILING_EMULATOR= for none
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_creasewell_root}/scripts/wine-run.sh)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
