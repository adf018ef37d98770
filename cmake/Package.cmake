# The release archive: `cmake --build --preset NAME --target package` makes
# sonarch-VERSION-TARGET.zip. It holds what `cmake --install` lays out (the
# library, the public headers, the CMake package), the licence texts of what
# the library carries, and a readme for players at its top.
if(ANDROID)
  set(SONARCH_ARCHIVE_TARGET android-arm64-v8a)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${SONARCH_MACHINE} SONARCH_ARCHIVE_TARGET)
endif()

install(FILES ${SONARCH_STB_LICENCE} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences)

# Only the archive has the players' readme; an install into a prefix does not.
configure_file(${PROJECT_SOURCE_DIR}/cmake/players-readme.txt.in
               ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sonarch)
set(SONARCH_ARCHIVE_NAME sonarch-${PROJECT_VERSION}-${SONARCH_ARCHIVE_TARGET})
set(CPACK_PACKAGE_FILE_NAME ${SONARCH_ARCHIVE_NAME})
# Both components in one archive, under one folder named like the archive.
set(CPACK_COMPONENTS_ALL Unspecified archive)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
