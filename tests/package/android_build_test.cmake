# The android preset on a stand-in NDK (tests/package/ndk_stand_in): without vendor
# files it stops at configure; with the stand-ins allowed it builds, warns,
# runs its checks and makes an archive named and marked as a stand-in, which
# a mod's build under the NDK's toolchain finds by Sonarch_DIR or
# CMAKE_FIND_ROOT_PATH (not by CMAKE_PREFIX_PATH); a stand-in named as a
# vendor file is refused at build.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DPYTHON=... -P android_build_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(ENV{ANDROID_NDK_HOME} ${SOURCE_DIR}/tests/package/ndk_stand_in)

# Runs a command in the source directory (where the presets are); `out` gets
# what it said. Fails unless it succeeds (or fails, with FAILS) and says
# something matching each REGEX.
function(expect out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FAILS" "" "COMMAND;SAYS")
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
  # CMake wraps its messages: compare with the lines joined.
  string(REGEX REPLACE "\n *" " " joined "${said}")
  if(arg_FAILS AND rc EQUAL 0)
    message(FATAL_ERROR "${said}\nsucceeded, but should have failed: ${arg_COMMAND}")
  elseif(NOT arg_FAILS AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}\nfailed (${rc}): ${arg_COMMAND}")
  endif()
  foreach(regex IN LISTS arg_SAYS)
    if(NOT joined MATCHES "${regex}")
      message(FATAL_ERROR "${said}\ndoes not say /${regex}/: ${arg_COMMAND}")
    endif()
  endforeach()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()

if(EXISTS ${SOURCE_DIR}/assets/libbass.so OR EXISTS ${SOURCE_DIR}/assets/libbass_ssl.so)
  message(STATUS "vendor files in assets/: the refusal without them is not tried")
else()
  expect(said FAILS COMMAND ${CMAKE_COMMAND} --preset android -B ${WORK_DIR}/refused
         SAYS "no vendor file for libbass.so and libbass_ssl.so"
              "libbass.so and libbass_ssl.so .* into ${SOURCE_DIR}/assets/"
              "-DSONARCH_BASS_LIBRARY=<path> and -DSONARCH_BASS_SSL_LIBRARY=<path>"
              "-DSONARCH_STAND_IN_IMAGES=ON")
endif()

# A named file that is not there stops configure, rather than the build.
expect(said FAILS COMMAND ${CMAKE_COMMAND} --preset android -B ${WORK_DIR}/misnamed
       -DSONARCH_BASS_LIBRARY=${WORK_DIR}/no/libbass.so
       SAYS "SONARCH_BASS_LIBRARY names ${WORK_DIR}/no/libbass.so, which does not exist")

set(allowed ${WORK_DIR}/allowed)
expect(said COMMAND ${CMAKE_COMMAND} --preset android -B ${allowed} -DSONARCH_STAND_IN_IMAGES=ON
       SAYS "CMake Warning.*SONARCH_STAND_IN_IMAGES is ON: this libSonarch64.so embeds the stand-in for libbass.so and libbass_ssl.so and plays nothing")
expect(said COMMAND ${CMAKE_COMMAND} --build ${allowed}
       SAYS "exports as listed, 0 missing, 0 stray" "LOAD segments, 1 RELRO segment\\(s\\) checked"
            "bassData: the [0-9]+ bytes of" "bass_sslData: the [0-9]+ bytes of")
expect(said COMMAND ${CMAKE_COMMAND} --build ${allowed} --target package
       SAYS "(sonarch-[0-9.]+-android-arm64-v8a-stand-in).zip generated")
# The archive says what it is, and its debug file lies beside it.
string(REGEX MATCH "sonarch-[0-9.]+-android-arm64-v8a-stand-in" archive "${said}")
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
expect(said COMMAND ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
                    ${CMAKE_COMMAND} -E tar xf ${allowed}/${archive}.zip)
set(unpacked ${WORK_DIR}/unpacked/${archive})
file(READ ${unpacked}/README.txt readme)
foreach(text "STAND-IN BUILD: NOT A RELEASE" "Do not give it to players" "adb logcat -s Sonarch"
             "lib/libSonarch64.so" "Sonarch_DIR" "lib/libSonarchConformance.so"
             "SonarchConformance.txt")
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the stand-in archive's README.txt does not say \"${text}\"")
  endif()
endforeach()
if(readme MATCHES "kivo-host|standard error")
  message(FATAL_ERROR "the Android archive's README.txt speaks of the PC kit")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)
expect_licences(${unpacked})
foreach(file LICENSE doc/mod-authors.md doc/bass-functions.md lib/libSonarchConformance.so)
  if(NOT EXISTS ${unpacked}/${file})
    message(FATAL_ERROR "${archive}.zip lacks ${file}")
  endif()
endforeach()
expect(said COMMAND ${PYTHON} ${SOURCE_DIR}/tests/support/check_library.py stripped
                    ${unpacked}/lib/libSonarch64.so ${allowed}/${archive}.debug)
expect(said COMMAND ${PYTHON} ${SOURCE_DIR}/tests/support/check_library.py notice ${unpacked}/LICENSE
                    ${unpacked})

# A mod's build under the NDK's toolchain, against the unpacked archive.
set(client ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/package_client -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=$ENV{ANDROID_NDK_HOME}/build/cmake/android.toolchain.cmake)
expect(said FAILS COMMAND ${client} -B ${WORK_DIR}/client-prefix-path -DCMAKE_PREFIX_PATH=${unpacked}
       SAYS "Could not find a package configuration file provided by \"Sonarch\"")
expect(said COMMAND ${client} -B ${WORK_DIR}/client-root-path -DCMAKE_FIND_ROOT_PATH=${unpacked})
expect(said COMMAND ${client} -B ${WORK_DIR}/client -DSonarch_DIR=${unpacked}/lib/cmake/Sonarch)
expect(said COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/client)

set(named ${WORK_DIR}/named)
expect(said COMMAND ${CMAKE_COMMAND} --preset android -B ${named}
                    -DSONARCH_BASS_LIBRARY=${allowed}/host/libbass_stub.so
                    -DSONARCH_BASS_SSL_LIBRARY=${allowed}/host/libbass_ssl_stub.so)
if(said MATCHES "plays nothing")
  message(FATAL_ERROR "${said}\nwarns of stand-ins it was not told to take")
endif()
expect(said FAILS COMMAND ${CMAKE_COMMAND} --build ${named}
       SAYS "libbass_stub.so: a stand-in of Sonarch's, which plays nothing: an Android build embeds it only with -DSONARCH_STAND_IN_IMAGES=ON")
