# Cross build for 64-bit Arm Linux with Debian's cross toolchain; programs
# (the tests among them) run under qemu-user with the AArch64 sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(SONARCH_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# The sysroot's own libraries come first: through the host's ld.so.cache its
# dynamic loader would otherwise pair with the multiarch libc6:arm64, a
# different build, and hang in the first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${SONARCH_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${SONARCH_AARCH64_SYSROOT}/lib)

# Multiarch libraries and CMake packages live under /usr/lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH ${SONARCH_AARCH64_SYSROOT} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config (used by find modules such as FindCURL) reads the AArch64
# packages' .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
