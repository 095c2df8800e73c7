# Cross-compiling for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu,
# against the arm64 libraries of Debian's multiarch packages (libgtest-dev:arm64,
# libfreetype-dev:arm64, ...), which live in /usr/lib/aarch64-linux-gnu beside
# the build machine's. The tests, and the programs they start, run under
# qemu-user (package qemu-user), which finds the arm64 C library that
# libc6:arm64 installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARVEN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARVEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARVEN_CROSS_TRIPLET}-g++)
set(CMAKE_AR ${TARVEN_CROSS_TRIPLET}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARVEN_CROSS_TRIPLET}-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${TARVEN_CROSS_TRIPLET}-strip CACHE FILEPATH "")

# Multiarch: the target's libraries and CMake packages under
# lib/aarch64-linux-gnu, headers shared in /usr/include; programs of the
# build machine.
set(CMAKE_LIBRARY_ARCHITECTURE ${TARVEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
  "/usr/lib/${TARVEN_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The Debian package's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
