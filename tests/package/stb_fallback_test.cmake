# Without stb_sprintf.h on the system, the build fetches stb; a local copy
# made from the system's header stands in for the download. The system's
# directory is hidden from the search, so the fallback is taken.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DSTB_HEADER=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -P stb_fallback_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${STB_HEADER} DESTINATION ${WORK_DIR}/stb)
get_filename_component(system_dir ${STB_HEADER} DIRECTORY)

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}\nfailed (${rc}): ${ARGN}")
  endif()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()

set(build ${WORK_DIR}/build)
run(said ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja -DBUILD_TESTING=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_IGNORE_PATH=${system_dir} -DFETCHCONTENT_SOURCE_DIR_STB=${WORK_DIR}/stb)
if(NOT said MATCHES "stb_sprintf.h: ${WORK_DIR}/stb\n")
  message(FATAL_ERROR "${said}\nthe build did not take stb from ${WORK_DIR}/stb")
endif()
# The kit compiles stb_sprintf from that copy: the system's is on no include path.
run(said ${CMAKE_COMMAND} --build ${build} --target sonarch_kit)
file(READ ${build}/licences/stb.txt licence)
if(NOT licence MATCHES "MIT License.*Public Domain")
  message(FATAL_ERROR "${build}/licences/stb.txt lacks stb's two licences")
endif()
