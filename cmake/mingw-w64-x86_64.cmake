# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, package g++-mingw-w64-x86-64-posix). Everything is linked statically,
# so that the programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVEN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVEN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVEN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TARVEN_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARVEN_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers of the target only; programs of the build machine.
# TARVEN_WINDOWS_PREFIX: where the libraries built for Windows were installed.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVEN_MINGW_PREFIX} ${TARVEN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${TARVEN_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${TARVEN_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
