# A toolchain file for building a mod for Android with the NDK, against this
# kit: arm64-v8a at API level 21, the C++ runtime linked statically, every
# segment aligned for devices with 16 KB pages, and Sonarch's CMake package
# found in the kit (its android/arm64-v8a/lib/libSonarch64.so, link only).
#
#   export ANDROID_NDK_HOME=/path/to/android-ndk
#   cmake -S my_mod -B build-android -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=<kit>/android/toolchain.cmake
#   cmake --build build-android
#
# It needs only ANDROID_NDK_HOME (or -DANDROID_NDK=<ndk>). Copied into your
# mod's tree, it needs -DSonarch_DIR=<kit>/lib/cmake/Sonarch as well.
if(NOT ANDROID_NDK)
  set(ANDROID_NDK $ENV{ANDROID_NDK_HOME})
endif()
if(NOT EXISTS "${ANDROID_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "Set ANDROID_NDK_HOME (or -DANDROID_NDK=) to the Android NDK")
endif()

set(ANDROID_ABI arm64-v8a)
set(ANDROID_PLATFORM android-21)
# The C++ runtime inside the mod: the loader loads the mod's own file only,
# so a libc++_shared.so beside it would not be found (and the game's own, if
# any, may be another version). Sonarch's interface is C and plain classes,
# with nothing of the C++ library in it, so each mod may carry its own.
set(ANDROID_STL c++_static)
# NDK r27 and later align for 16 KB pages when asked; older ones take the
# linker options below.
set(ANDROID_SUPPORT_FLEXIBLE_PAGE_SIZES ON)
include("${ANDROID_NDK}/build/cmake/android.toolchain.cmake")

foreach(kind SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT
         " -Wl,-z,max-page-size=16384 -Wl,-z,common-page-size=16384")
endforeach()

# A mod for the game needs no run path, and must not carry this machine's
# folders: the loader has loaded Sonarch before it.
set(CMAKE_SKIP_RPATH ON)

# The NDK's file looks for packages below its sysroot only; the kit's
# package is found by its folder.
get_filename_component(_kit "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${_kit}/lib/cmake/Sonarch")
  set(Sonarch_DIR "${_kit}/lib/cmake/Sonarch" CACHE PATH "Sonarch's CMake package")
endif()
