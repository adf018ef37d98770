# Stands in for the NDK's toolchain file, so that the android preset
# configures and builds here: clang and lld for 64-bit Arm Linux on Debian's
# cross libraries, with ANDROID set. What it builds is no Android library;
# it serves to run the Android build's own decisions and checks.
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/aarch64-linux-gnu-clang.cmake)
set(ANDROID TRUE)
# Debian's Android log library for arm64, where the NDK has the system's.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-gnu/android)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "-isystem /usr/include/android")
endforeach()
# As the NDK's file does, packages are looked for below the find roots only,
# so that CMAKE_PREFIX_PATH alone reaches no package elsewhere; roots given
# on the command line are kept.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_FIND_ROOT_PATH $CACHE{CMAKE_FIND_ROOT_PATH})
