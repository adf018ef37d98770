# Stands in for the NDK's toolchain file, so that the android preset
# configures and builds here: clang and lld for 64-bit Arm Linux on Debian's
# cross libraries, with ANDROID set. What it builds is no Android library;
# it serves to run the Android build's own decisions and checks.
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/aarch64-linux-gnu-clang.cmake)
set(ANDROID TRUE)
# Debian's Android log library for arm64, where the NDK has the system's.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-gnu/android)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "-isystem /usr/include/android")
endforeach()
