#!/usr/bin/env bash
# Installs and builds what the Windows cross-builds of creasewell need.
#
#   scripts/windows-deps.sh            # both arches (x86_64 and i686)
#   scripts/windows-deps.sh x86_64     # one arch
#
# Result (a cache, built once; a second run is a quick no-op):
#   build/windows/deps/<arch>/include/GLFW, include/GL   headers
#   build/windows/deps/<arch>/lib/libglfw3.a, libglew32.a  static libraries
#   build/windows/deps/<arch>/lib/cmake/glfw3, glew      CMake packages
#   build/windows/deps/<arch>/lib/libgtest*.a            GoogleTest, for the tests
#   build/windows/deps/<arch>/flags.sh                   compiler names and flags
#   build/windows/deps/include/glm -> /usr/include/glm   glm headers alone
#
# Compilers: Debian's mingw-w64, always through the explicitly suffixed
# -posix names (the unsuffixed names are alternatives links that change
# meaning when the win32 variant is installed).
# GLFW 3.3.8 and GLEW 2.2.0 come from Debian's source packages (bookworm).
# Every Windows object is compiled with -ffp-contract=off, the 32-bit ones
# also with -msse2 -mfpmath=sse.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN=$ROOT/build/windows
SRC=$WIN/src
WORK=$WIN/work
DEPS=$WIN/deps
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

GLFW_VERSION=3.3.8
GLEW_VERSION=2.2.0

ARCHES=("$@")
if [ ${#ARCHES[@]} -eq 0 ]; then ARCHES=(x86_64 i686); fi
for a in "${ARCHES[@]}"; do
    case $a in
        x86_64|i686) ;;
        *) echo "windows-deps: unknown arch '$a' (x86_64 or i686)" >&2; exit 2 ;;
    esac
done

log() { echo "windows-deps: $*"; }

have_pkg() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

# ---------------------------------------------------------------- packages
PKGS=(
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
    mingw-w64-x86-64-dev mingw-w64-i686-dev
    cmake make dpkg-dev libglm-dev googletest
)
missing=()
for p in "${PKGS[@]}"; do have_pkg "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ----------------------------------------------------------------- sources
# Debian's source packages, from a deb-src entry of our own.
DEB_SRC_FILE=/etc/apt/sources.list.d/creasewell-deb-src.sources
DEB_SRC_TEXT='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

GLFW_SRC=$SRC/glfw3-$GLFW_VERSION
GLEW_SRC=$SRC/glew-$GLEW_VERSION

if [ ! -f "$GLFW_SRC/CMakeLists.txt" ] || [ ! -f "$GLEW_SRC/src/glew.c" ]; then
    if [ ! -f "$DEB_SRC_FILE" ] || [ "$(cat "$DEB_SRC_FILE")" != "$DEB_SRC_TEXT" ]; then
        log "adding $DEB_SRC_FILE"
        printf '%s\n' "$DEB_SRC_TEXT" > "$DEB_SRC_FILE"
        apt-get update -qq
    elif ! apt-cache showsrc glfw3 2>/dev/null | grep -q '^Package: glfw3'; then
        apt-get update -qq
    fi
    mkdir -p "$SRC"
    rm -rf "$GLFW_SRC" "$GLEW_SRC"
    log "fetching Debian sources of glfw3 and glew into $SRC"
    ( cd "$SRC" && apt-get source -qq -o APT::Sandbox::User=root glfw3 glew )
fi
for f in "$GLFW_SRC/CMakeLists.txt" "$GLEW_SRC/src/glew.c" "$GLEW_SRC/include/GL/glew.h"; do
    [ -f "$f" ] || { echo "windows-deps: missing $f after apt-get source" >&2; exit 1; }
done

# glm: header-only, exposed through a folder holding nothing else, so the
# host's /usr/include never lands on a Windows include path.
mkdir -p "$DEPS/include"
if [ "$(readlink "$DEPS/include/glm" 2>/dev/null || true)" != /usr/include/glm ]; then
    rm -rf "$DEPS/include/glm"
    ln -s /usr/include/glm "$DEPS/include/glm"
fi

# ------------------------------------------------------------------ builds
for arch in "${ARCHES[@]}"; do
    triplet=$arch-w64-mingw32
    cc=$triplet-gcc-posix
    cxx=$triplet-g++-posix
    flags="-O2 -ffp-contract=off"
    [ "$arch" = i686 ] && flags="$flags -msse2 -mfpmath=sse"
    prefix=$DEPS/$arch
    toolchain=$ROOT/cmake/mingw-$arch.cmake
    mkdir -p "$prefix/lib" "$prefix/include/GL" "$WORK"

    # GLFW, static, through CMake and the committed toolchain file.
    stamp="glfw $GLFW_VERSION | $($cc -dumpversion) | $flags"
    if [ "$(cat "$prefix/.glfw.stamp" 2>/dev/null || true)" != "$stamp" ]; then
        log "building GLFW $GLFW_VERSION for $arch"
        bdir=$WORK/glfw-$arch
        rm -rf "$bdir"
        cmake -S "$GLFW_SRC" -B "$bdir" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
            -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DBUILD_SHARED_LIBS=OFF \
            -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
            > "$WORK/glfw-$arch.configure.log" 2>&1 \
            || { cat "$WORK/glfw-$arch.configure.log" >&2; exit 1; }
        cmake --build "$bdir" -j "$JOBS" > "$WORK/glfw-$arch.build.log" 2>&1 \
            || { tail -50 "$WORK/glfw-$arch.build.log" >&2; exit 1; }
        cmake --install "$bdir" > /dev/null
        # GLFW's exported target leaves out what a static GLFW needs on
        # Windows; add it so find_package(glfw3) users link without more.
        cat >> "$prefix/lib/cmake/glfw3/glfw3Config.cmake" <<'EOF'

# Added by scripts/windows-deps.sh: libraries a static GLFW needs on Windows.
set_property(TARGET glfw APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)
EOF
        echo "$stamp" > "$prefix/.glfw.stamp"
    fi

    # GLEW, static: its generated src/glew.c compiled directly.
    stamp="glew $GLEW_VERSION | $($cc -dumpversion) | $flags"
    if [ "$(cat "$prefix/.glew.stamp" 2>/dev/null || true)" != "$stamp" ]; then
        log "building GLEW $GLEW_VERSION for $arch"
        bdir=$WORK/glew-$arch
        rm -rf "$bdir"; mkdir -p "$bdir"
        # shellcheck disable=SC2086
        $cc $flags -DGLEW_STATIC -DGLEW_NO_GLU -I"$GLEW_SRC/include" \
            -c "$GLEW_SRC/src/glew.c" -o "$bdir/glew.o"
        rm -f "$prefix/lib/libglew32.a"
        "$triplet-ar" rcs "$prefix/lib/libglew32.a" "$bdir/glew.o"
        cp "$GLEW_SRC"/include/GL/glew.h "$GLEW_SRC"/include/GL/wglew.h "$prefix/include/GL/"
        # A CMake package, which CMake's FindGLEW looks for first: it makes
        # find_package(GLEW) give a static GLEW::GLEW that brings GLEW_STATIC.
        mkdir -p "$prefix/lib/cmake/glew"
        cat > "$prefix/lib/cmake/glew/glew-config.cmake" <<'EOF'
# Written by scripts/windows-deps.sh: static GLEW for Windows.
get_filename_component(_glew_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET GLEW::GLEW)
  add_library(GLEW::GLEW STATIC IMPORTED)
  set_target_properties(GLEW::GLEW PROPERTIES
    IMPORTED_CONFIGURATIONS RELEASE
    IMPORTED_LOCATION "${_glew_prefix}/lib/libglew32.a"
    IMPORTED_LOCATION_RELEASE "${_glew_prefix}/lib/libglew32.a"
    IMPORTED_LINK_INTERFACE_LIBRARIES_RELEASE opengl32
    INTERFACE_LINK_LIBRARIES opengl32
    INTERFACE_INCLUDE_DIRECTORIES "${_glew_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS GLEW_STATIC)
endif()
if(NOT TARGET GLEW::glew_s)
  add_library(GLEW::glew_s INTERFACE IMPORTED)
  set_target_properties(GLEW::glew_s PROPERTIES INTERFACE_LINK_LIBRARIES GLEW::GLEW)
endif()
set(GLEW_VERSION 2.2.0)
unset(_glew_prefix)
EOF
        echo "$stamp" > "$prefix/.glew.stamp"
    fi

    # GoogleTest, static, from Debian's googletest (sources in /usr/src), for
    # Windows builds of the tests.
    gtest_version=$(dpkg-query -W -f='${Version}' googletest)
    stamp="gtest $gtest_version | $($cc -dumpversion) | $flags"
    if [ "$(cat "$prefix/.gtest.stamp" 2>/dev/null || true)" != "$stamp" ]; then
        log "building GoogleTest $gtest_version for $arch"
        bdir=$WORK/gtest-$arch
        rm -rf "$bdir"
        cmake -S /usr/src/googletest -B "$bdir" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
            -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
            > "$WORK/gtest-$arch.configure.log" 2>&1 \
            || { cat "$WORK/gtest-$arch.configure.log" >&2; exit 1; }
        cmake --build "$bdir" -j "$JOBS" > "$WORK/gtest-$arch.build.log" 2>&1 \
            || { tail -50 "$WORK/gtest-$arch.build.log" >&2; exit 1; }
        cmake --install "$bdir" > /dev/null
        echo "$stamp" > "$prefix/.gtest.stamp"
    fi

    # Compiler names and flags for a program linking all of this statically.
    cat > "$prefix/flags.sh" <<EOF
# Written by scripts/windows-deps.sh: source it, then e.g.
#   \$WIN_CXX \$WIN_CXXFLAGS main.cpp -o main.exe \$WIN_LDFLAGS \$WIN_LIBS
WIN_ARCH=$arch
WIN_CC=$cc
WIN_CXX=$cxx
WIN_WINDRES=$triplet-windres
WIN_OBJDUMP=$triplet-objdump
WIN_CFLAGS="${flags#-O2 } -DGLEW_STATIC -I$prefix/include -I$DEPS/include"
WIN_CXXFLAGS="\$WIN_CFLAGS"
WIN_LDFLAGS="-static -static-libgcc -static-libstdc++ -L$prefix/lib"
WIN_LIBS="-lglfw3 -lglew32 -lopengl32 -lgdi32"
EOF
done

log "ready: $(for a in "${ARCHES[@]}"; do printf '%s ' "$DEPS/$a"; done)"
