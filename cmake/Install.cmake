# cmake --install: the library, the public headers, the licences and a CMake
# package, so that a mod's build does find_package(Sonarch) and links
# Sonarch::Sonarch (the library, for the kit and the BASS_ entries) or
# Sonarch::Headers (headers only, for mods that reach BASS through "BASS").
# On the PC also kivo-host and libKivo.so, to run mods as the loader does.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What this build is called in the file names of its release: the target,
# and on Android whether stand-ins may be in it. An Android build that lets
# the stand-ins in cannot vouch for its images, so its files say so.
if(ANDROID)
  set(SONARCH_ARCHIVE_TARGET android-arm64-v8a)
  if(SONARCH_STAND_IN_IMAGES)
    string(APPEND SONARCH_ARCHIVE_TARGET -stand-in)
  endif()
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${SONARCH_MACHINE} SONARCH_ARCHIVE_TARGET)
endif()
set(SONARCH_ARCHIVE_NAME sonarch-${PROJECT_VERSION}-${SONARCH_ARCHIVE_TARGET})

add_library(sonarch_headers INTERFACE)
set_target_properties(sonarch_headers PROPERTIES EXPORT_NAME Headers)
target_include_directories(sonarch_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(sonarch_headers INTERFACE ${CMAKE_DL_LIBS})
add_library(Sonarch::Headers ALIAS sonarch_headers)

# In this tree, mods (the examples) link the library by the package's name.
target_link_libraries(Sonarch64 INTERFACE sonarch_headers)
add_library(Sonarch::Sonarch ALIAS Sonarch64)

# The Android log: on Android a system library; on the PC Debian's build,
# which sits outside the dynamic linker's search path (android-liblog puts it
# under /usr/lib/<triplet>/android, and Debian's own users of it carry a run
# path there). So does the library, in the build tree and installed alike:
# it loads wherever it is copied, with nothing to set.
if(NOT ANDROID)
  get_filename_component(log_dir ${SONARCH_LOG_LIBRARY} DIRECTORY)
  set_target_properties(Sonarch64 PROPERTIES INSTALL_RPATH ${log_dir}
                                             BUILD_WITH_INSTALL_RPATH ON)
endif()

# What is installed and archived is the library stripped; its symbols and
# debug information go into a file of their own, which the stripped library
# names (.gnu_debuglink) and which the release keeps beside the archive.
# CMake takes the objcopy of the toolchain: binutils' for GCC, llvm-objcopy
# (Debian's llvm) for clang and the NDK.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "No objcopy for this toolchain, to strip the library")
endif()
set(SONARCH_STRIPPED_LIBRARY ${PROJECT_BINARY_DIR}/stripped/libSonarch64.so)
set(SONARCH_DEBUG_FILE ${PROJECT_BINARY_DIR}/${SONARCH_ARCHIVE_NAME}.debug)
add_custom_command(
  OUTPUT ${SONARCH_STRIPPED_LIBRARY} ${SONARCH_DEBUG_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/stripped
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:Sonarch64> ${SONARCH_DEBUG_FILE}
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${SONARCH_DEBUG_FILE}
          $<TARGET_FILE:Sonarch64> ${SONARCH_STRIPPED_LIBRARY}
  DEPENDS Sonarch64
  COMMENT "Stripping libSonarch64.so, its debug information into ${SONARCH_ARCHIVE_NAME}.debug"
  VERBATIM)
add_custom_target(sonarch_stripped ALL DEPENDS ${SONARCH_STRIPPED_LIBRARY} ${SONARCH_DEBUG_FILE})

install(PROGRAMS ${SONARCH_STRIPPED_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS sonarch_headers EXPORT SonarchTargets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The PC's stand-in loader: kivo-host finds libKivo.so beside the library.
if(NOT ANDROID)
  set_target_properties(kivo-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS kivo-host kivo_stub
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# Where the package finds the library under the NDK's toolchain: the
# Android kit's own, or the PC kit's link-only one.
if(ANDROID)
  set(SONARCH_ANDROID_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  include(${CMAKE_CURRENT_LIST_DIR}/AndroidLinkOnly.cmake)
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Sonarch)
install(EXPORT SonarchTargets NAMESPACE Sonarch:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SonarchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonarchConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR SONARCH_ANDROID_LIBDIR)
# Not architecture-independent: the package carries a 64-bit library.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonarchConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SonarchConfig.cmake
              ${PROJECT_BINARY_DIR}/SonarchConfigVersion.cmake
        DESTINATION ${package_dir})
