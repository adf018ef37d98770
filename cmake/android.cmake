# Android build: the NDK's own toolchain file, arm64-v8a, API level 21, with
# the static C++ runtime (its symbols are kept out of the exports).
if("$ENV{ANDROID_NDK_HOME}" STREQUAL "")
  message(FATAL_ERROR
    "The android preset needs the Android NDK: set ANDROID_NDK_HOME to its directory "
    "(the one holding build/cmake/android.toolchain.cmake).")
endif()
set(ANDROID_ABI arm64-v8a)
set(ANDROID_PLATFORM android-21)
set(ANDROID_STL c++_static)
include($ENV{ANDROID_NDK_HOME}/build/cmake/android.toolchain.cmake)
