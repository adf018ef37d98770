# Cross build for 64-bit Arm Linux with clang, the NDK's compiler, and lld,
# its linker, on Debian's cross libraries (the sysroot and libstdc++ of
# gcc-aarch64-linux-gnu); programs run under qemu-user as on the GCC lane.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_COMPILER_TARGET aarch64-linux-gnu)
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()
