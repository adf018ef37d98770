# Installs the build into a fresh prefix, then configures, builds and runs a
# client project against the installed package.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCLIENT_DIR=... [-DTOOLCHAIN=...] [-DEMULATOR=...] -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(configure ${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
run(${emulator} ${WORK_DIR}/client/package_client)
