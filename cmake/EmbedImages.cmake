# The two BASS images that libSonarch64.so carries as bassData and
# bass_sslData. Each is checked (an ELF shared object for the target's
# machine; the BASS image must export all functions of the table), copied
# into the build tree and assembled in with .incbin.

set(SONARCH_BASS_LIBRARY "" CACHE FILEPATH
    "BASS library to embed (default: assets/libbass.so for Android when present, else the stand-in)")
set(SONARCH_BASS_SSL_LIBRARY "" CACHE FILEPATH
    "BASS SSL add-on to embed (default: assets/libbass_ssl.so for Android when present, else the stand-in)")

# The vendor's files are Android builds: only an Android build can load them.
function(sonarch_default_image var asset stand_in)
  if(${var})
    set(${var}_IMAGE ${${var}} PARENT_SCOPE)
    set(${var}_DEPENDS ${${var}} PARENT_SCOPE)
  elseif(ANDROID AND EXISTS ${PROJECT_SOURCE_DIR}/assets/${asset})
    set(${var}_IMAGE ${PROJECT_SOURCE_DIR}/assets/${asset} PARENT_SCOPE)
    set(${var}_DEPENDS ${PROJECT_SOURCE_DIR}/assets/${asset} PARENT_SCOPE)
  else()
    set(${var}_IMAGE $<TARGET_FILE:${stand_in}> PARENT_SCOPE)
    set(${var}_DEPENDS ${stand_in} PARENT_SCOPE)
  endif()
endfunction()
# The host BASS that plays stands in on this machine; Android, without
# libsndfile and libcurl in the NDK, carries the recording stand-ins.
if(ANDROID)
  sonarch_default_image(SONARCH_BASS_LIBRARY libbass.so bass_stub)
  sonarch_default_image(SONARCH_BASS_SSL_LIBRARY libbass_ssl.so bass_ssl_stub)
else()
  sonarch_default_image(SONARCH_BASS_LIBRARY libbass.so bass_host)
  sonarch_default_image(SONARCH_BASS_SSL_LIBRARY libbass_ssl.so bass_host_ssl)
endif()

set(SONARCH_CHECK_IMAGE ${PROJECT_SOURCE_DIR}/scripts/check_image.py)
set(SONARCH_BASS_TABLE ${PROJECT_SOURCE_DIR}/include/bass/bass_functions.def)
set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded)

add_custom_command(
  OUTPUT ${embedded}/libbass.so
  COMMAND Python3::Interpreter ${SONARCH_CHECK_IMAGE} --machine ${SONARCH_MACHINE}
          --bass-table ${SONARCH_BASS_TABLE} --copy-to ${embedded}/libbass.so
          ${SONARCH_BASS_LIBRARY_IMAGE}
  DEPENDS ${SONARCH_BASS_LIBRARY_DEPENDS} ${SONARCH_CHECK_IMAGE} ${SONARCH_BASS_TABLE}
  COMMENT "Checking the BASS image ${SONARCH_BASS_LIBRARY_IMAGE}"
  VERBATIM)
add_custom_command(
  OUTPUT ${embedded}/libbass_ssl.so
  COMMAND Python3::Interpreter ${SONARCH_CHECK_IMAGE} --machine ${SONARCH_MACHINE}
          --copy-to ${embedded}/libbass_ssl.so ${SONARCH_BASS_SSL_LIBRARY_IMAGE}
  DEPENDS ${SONARCH_BASS_SSL_LIBRARY_DEPENDS} ${SONARCH_CHECK_IMAGE}
  COMMENT "Checking the BASS SSL image ${SONARCH_BASS_SSL_LIBRARY_IMAGE}"
  VERBATIM)

add_library(sonarch_images OBJECT ${PROJECT_SOURCE_DIR}/src/bass/bass_images.S)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/bass/bass_images.S PROPERTIES
  COMPILE_DEFINITIONS "SONARCH_BASS_IMAGE=\"${embedded}/libbass.so\";SONARCH_BASS_SSL_IMAGE=\"${embedded}/libbass_ssl.so\""
  OBJECT_DEPENDS "${embedded}/libbass.so;${embedded}/libbass_ssl.so")
