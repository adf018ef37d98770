# Installs the build into a fresh prefix, or unpacks its release archive,
# then configures, builds and runs a client project against the package there.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCLIENT_DIR=... [-DARCHIVE=NAME]
#         [-DTOOLCHAIN=...] [-DEMULATOR=...] -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

if(ARCHIVE)
  # What the package target runs, with the archive made in the work directory.
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake
      -B ${WORK_DIR}/cpack)
  file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
  run(${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
      ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/cpack/${ARCHIVE}.zip)
  set(prefix ${WORK_DIR}/unpacked/${ARCHIVE})
  foreach(file README.txt lib/libSonarch64.so share/doc/Sonarch/licences/stb.txt
               include/bass/bass_client.h)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${ARCHIVE}.zip lacks ${file}")
    endif()
  endforeach()
  file(READ ${prefix}/README.txt readme)
  foreach(line "Trying to initialize BASS..." "BASS initialized!" "Failed to load BASS library!"
               "Failed to initialize BASS library! Error Code: N" "lib/libSonarch64.so")
    string(FIND "${readme}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.txt does not say \"${line}\"")
    endif()
  endforeach()
  file(READ ${prefix}/share/doc/Sonarch/licences/stb.txt licence)
  if(NOT licence MATCHES "MIT License.*Public Domain")
    message(FATAL_ERROR "stb.txt lacks stb's two licences")
  endif()
else()
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  if(EXISTS ${prefix}/README.txt)
    message(FATAL_ERROR "the players' readme belongs to the archive only")
  endif()
endif()

set(configure ${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
run(${emulator} ${WORK_DIR}/client/package_client)
