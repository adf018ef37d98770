# Run by CPack once the archive is made: the library's debug file goes
# beside the archive, never into it (in the build directory, it is there).
get_filename_component(debug_directory ${CPACK_SONARCH_DEBUG_FILE} DIRECTORY)
file(REAL_PATH ${debug_directory} debug_directory)
file(REAL_PATH ${CPACK_PACKAGE_DIRECTORY} package_directory)
if(NOT package_directory STREQUAL debug_directory)
  file(COPY ${CPACK_SONARCH_DEBUG_FILE} DESTINATION ${package_directory})
endif()
