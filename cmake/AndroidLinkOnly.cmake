# The PC kit's way to Android: a link-only libSonarch64.so for arm64-v8a
# with the exports of this build's, made from them (scripts/
# link_only_library.py) with clang and lld for AArch64, checked as the
# library is (its exports exactly those of tests/plugin/exports.txt, its
# segments for 16 KB pages) and marked with the stand-ins' note. The kit's
# CMake package links it under the NDK's toolchain; the kit also carries a
# toolchain file for mods (examples/android/, installed as android/).
find_program(SONARCH_CLANG clang)
if(NOT SONARCH_CLANG)
  message(FATAL_ERROR "No clang, to make the PC kit's link-only libSonarch64.so for arm64-v8a")
endif()
set(SONARCH_ANDROID_LIBDIR android/arm64-v8a/lib)
set(link_only_dir ${PROJECT_BINARY_DIR}/${SONARCH_ANDROID_LIBDIR})
set(link_only ${link_only_dir}/libSonarch64.so)
set(check_library ${PROJECT_SOURCE_DIR}/tests/support/check_library.py)
add_custom_command(
  OUTPUT ${link_only}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${link_only_dir}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/link_only_library.py
          $<TARGET_FILE:Sonarch64> ${link_only_dir}/link_only.S
  COMMAND ${SONARCH_CLANG} --target=aarch64-linux-android21 -nostdlib -shared -fuse-ld=lld
          -Wl,-soname,libSonarch64.so -Wl,-z,max-page-size=16384 -Wl,-z,common-page-size=16384
          -o ${link_only} ${link_only_dir}/link_only.S ${PROJECT_SOURCE_DIR}/host/stand_in_note.S
  COMMAND Python3::Interpreter ${check_library} exports ${link_only}
          ${PROJECT_SOURCE_DIR}/tests/plugin/exports.txt ${PROJECT_SOURCE_DIR}/include/bass/bass_functions.def
  COMMAND Python3::Interpreter ${check_library} pages ${link_only}
  DEPENDS Sonarch64 ${PROJECT_SOURCE_DIR}/scripts/link_only_library.py
          ${PROJECT_SOURCE_DIR}/host/stand_in_note.S
  COMMENT "Making the link-only libSonarch64.so for arm64-v8a"
  VERBATIM)
add_custom_target(sonarch_link_only_android ALL DEPENDS ${link_only})
install(FILES ${link_only} DESTINATION ${SONARCH_ANDROID_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/android/LINK-ONLY.txt DESTINATION android/arm64-v8a)
install(FILES ${PROJECT_SOURCE_DIR}/examples/android/toolchain.cmake DESTINATION android)
