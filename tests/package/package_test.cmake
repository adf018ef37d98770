# Installs the build into a fresh prefix, or unpacks its release archive,
# checks what is there, then builds a mod outside the tree against the
# package there and runs it beside the packaged library under the packaged
# kivo-host, with nothing set in the environment. The archive's readme "try
# it" line runs too, on its built example mod.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCLIENT_DIR=... -DPYTHON=...
#         -DCHECK_LIBRARY=... -DDEBUG_FILE=NAME -DSOUND=FILE [-DARCHIVE=NAME]
#         [-DTOOLCHAIN=...] [-DEMULATOR=...] -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
# What a fresh shell has: no library search path, nothing preloaded.
set(clean_env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

# Runs a command in `dir`; fails unless it succeeds and says something
# matching each REGEX (on a line of its own output).
function(expect_output dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;SAYS")
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}\nfailed (${rc}): ${arg_COMMAND}")
  endif()
  foreach(regex IN LISTS arg_SAYS)
    if(NOT "\n${said}" MATCHES "\n${regex}")
      message(FATAL_ERROR "${said}\ndoes not say /${regex}/: ${arg_COMMAND}")
    endif()
  endforeach()
endfunction()

function(expect_files prefix)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${prefix} lacks ${file}")
    endif()
  endforeach()
endfunction()

if(ARCHIVE)
  # What the package target runs, with the archive made in the work directory.
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
  set(debug ${WORK_DIR}/cpack/${DEBUG_FILE})
  if(NOT EXISTS ${debug})
    message(FATAL_ERROR "the debug file ${DEBUG_FILE} is not beside ${ARCHIVE}.zip")
  endif()
  file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
  run(${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
      ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/cpack/${ARCHIVE}.zip)
  set(prefix ${WORK_DIR}/unpacked/${ARCHIVE})
  file(GLOB_RECURSE in_archive_debug ${prefix}/*.debug)
  if(in_archive_debug)
    message(FATAL_ERROR "the archive holds debug files: ${in_archive_debug}")
  endif()
  expect_files(${prefix} README.txt LICENSE share/doc/Sonarch/licences/stb.txt
               share/doc/Sonarch/licences/simpleini.txt examples/libexample_player.so
               lib/libSonarchConformance.so
               examples/bass_player/CMakeLists.txt examples/bass_player/bass_player.cpp)
  file(READ ${prefix}/README.txt readme)
  foreach(line "Trying to initialize BASS..." "BASS initialized!" "Failed to load BASS library!"
               "Failed to initialize BASS library! Error Code: N" "Could not write FOLDER/sonarch.so"
               "The BASS library lacks" "The Kivo loader gave no mod directory" "sonarch.so"
               "bass_ssl.so" "Kivo loader 1.0.2.1 or later" "standard error" "Sonarch::Sonarch"
               "Sonarch_DIR" "${DEBUG_FILE}")
    string(FIND "${readme}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.txt does not say \"${line}\"")
    endif()
  endforeach()
  if(readme MATCHES "logcat|STAND-IN")
    message(FATAL_ERROR "the PC kit's README.txt speaks of Android's log or of a stand-in build")
  endif()
  file(READ ${prefix}/LICENSE licence)
  if(NOT licence MATCHES "^MIT License.*Third-party notices.*stb_sprintf.*SimpleIni")
    message(FATAL_ERROR "LICENSE is not the MIT licence with the third-party notices")
  endif()
  file(READ ${prefix}/share/doc/Sonarch/licences/stb.txt licence)
  if(NOT licence MATCHES "MIT License.*Public Domain")
    message(FATAL_ERROR "stb.txt lacks stb's two licences")
  endif()
else()
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  set(debug ${BUILD_DIR}/${DEBUG_FILE})
  foreach(file README.txt LICENSE examples lib/libSonarchConformance.so)
    if(EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${file} belongs to the archive only")
    endif()
  endforeach()
endif()
expect_files(${prefix} lib/libSonarch64.so lib/libKivo.so bin/kivo-host
             include/bass/bass_client.h include/kit/logger.h share/doc/Sonarch/LICENSE)
run(${PYTHON} ${CHECK_LIBRARY} stripped ${prefix}/lib/libSonarch64.so ${debug})
# Stripping keeps the segments as they were linked.
run(${PYTHON} ${CHECK_LIBRARY} pages ${prefix}/lib/libSonarch64.so)

set(configure ${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)

# The mod named first: it finds the library by its own run path, and the
# loader starts Sonarch first all the same.
expect_output(${WORK_DIR} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host
              --mod-dir mods --config-dir config
              ${WORK_DIR}/client/libpackage_client.so ${prefix}/lib/libSonarch64.so
              SAYS "Sonarch I .* BASS initialized!\n" "package client: Volume 80\n"
                   "PackageClient W .* BASS version 0x0204[0-9a-f]+, the same through \"BASS\": yes\n"
                   "PackageClient W .* no channel to play: error 5\n")
file(READ ${WORK_DIR}/config/PackageClient.ini settings)
if(NOT settings MATCHES "\\[Audio\\]\nVolume = 80")
  message(FATAL_ERROR "PackageClient.ini holds no default Volume: ${settings}")
endif()

if(ARCHIVE)
  # The readme's own "try it" line, in the unpacked folder.
  string(REGEX MATCH "\n    (bin/kivo-host [^\n]*)" try "${readme}")
  separate_arguments(try UNIX_COMMAND "${CMAKE_MATCH_1}")
  file(MAKE_DIRECTORY ${prefix}/mods)
  file(COPY_FILE ${SOUND} ${prefix}/mods/example.mp3)
  list(TRANSFORM try PREPEND ${prefix}/ AT 0)
  expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${try}
                SAYS "ExamplePlayer I .* Played to the end")
  expect_files(${prefix} out.wav)
  # The conformance mod beside Sonarch, as a player runs it.
  expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host --mod-dir mods
                --config-dir config lib/libSonarch64.so lib/libSonarchConformance.so
                SAYS "SonarchConformance I .* [0-9]+ cases: [0-9]+ passed, 0 failed\n")
  expect_files(${prefix} mods/SonarchConformance.txt)
  # Its source builds on its own against the archive.
  set(example ${CMAKE_COMMAND} -S ${prefix}/examples/bass_player -B ${WORK_DIR}/example -G Ninja
      -DCMAKE_PREFIX_PATH=${prefix})
  if(TOOLCHAIN)
    list(APPEND example -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  run(${example})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
endif()
