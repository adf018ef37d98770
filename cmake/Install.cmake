# cmake --install: the library, the public headers, and a CMake package so
# that a mod's build does find_package(Sonarch) and links Sonarch::Headers.
# Mods reach BASS at run time through the loader, so the target carries
# headers only.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(sonarch_headers INTERFACE)
set_target_properties(sonarch_headers PROPERTIES EXPORT_NAME Headers)
target_include_directories(sonarch_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(sonarch_headers INTERFACE ${CMAKE_DL_LIBS})
add_library(Sonarch::Headers ALIAS sonarch_headers)

install(TARGETS Sonarch64 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS sonarch_headers EXPORT SonarchTargets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Sonarch)
install(EXPORT SonarchTargets NAMESPACE Sonarch:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SonarchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonarchConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonarchConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/SonarchConfig.cmake
              ${PROJECT_BINARY_DIR}/SonarchConfigVersion.cmake
        DESTINATION ${package_dir})
