# Cross build for 64-bit Arm Linux with Debian's cross toolchain; programs
# (the tests among them) run under qemu-user with Debian's arm64 libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(SONARCH_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# The :arm64 -dev packages (libcurl's among them) put their headers into
# /usr/include/aarch64-linux-gnu beside those of libc6-dev:arm64, another
# build of the C library than the toolchain's own: searched after the
# toolchain's headers, so that its C library's win.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "-idirafter /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}")
endforeach()
# No -L with the sysroot: its dynamic loader would run with the multiarch C
# library that the :arm64 packages bring (the first found), and a mismatched
# pair hangs in pthread_create. The multiarch loader and C library match.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Multiarch libraries and CMake packages live under /usr/lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH ${SONARCH_AARCH64_SYSROOT} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config (used by find modules such as FindCURL) reads the AArch64
# packages' .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
