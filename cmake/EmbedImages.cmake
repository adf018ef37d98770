# The two BASS images that libSonarch64.so carries as bassData and
# bass_sslData. Each is checked (an ELF shared object for the target's
# machine; the BASS image must export all functions of the table; for
# Android, LOAD segments aligned for 16 KB pages like the library's own),
# copied into the build tree and assembled in with .incbin.

set(SONARCH_BASS_LIBRARY "" CACHE FILEPATH
    "BASS library to embed (default: assets/libbass.so for Android, else the stand-in)")
set(SONARCH_BASS_SSL_LIBRARY "" CACHE FILEPATH
    "BASS SSL add-on to embed (default: assets/libbass_ssl.so for Android, else the stand-in)")
option(SONARCH_STAND_IN_IMAGES
       "Let an Android build embed the stand-ins, which play nothing (test builds only)" OFF)

# The stand-ins embedded when no vendor file is chosen: on this machine the
# host BASS that plays; for Android, without libsndfile and libcurl in the
# NDK, the recording stand-ins.
if(ANDROID)
  set(SONARCH_BASS_STAND_IN bass_stub)
  set(SONARCH_BASS_SSL_STAND_IN bass_ssl_stub)
else()
  set(SONARCH_BASS_STAND_IN bass_host)
  set(SONARCH_BASS_SSL_STAND_IN bass_host_ssl)
endif()

# The vendor's files are Android builds: only an Android build can load them.
set(stand_ins_chosen "")
function(sonarch_default_image var asset stand_in)
  if(${var})
    if(NOT EXISTS ${${var}})
      message(FATAL_ERROR "${var} names ${${var}}, which does not exist.")
    endif()
    set(${var}_IMAGE ${${var}} PARENT_SCOPE)
    set(${var}_DEPENDS ${${var}} PARENT_SCOPE)
  elseif(ANDROID AND EXISTS ${PROJECT_SOURCE_DIR}/assets/${asset})
    set(${var}_IMAGE ${PROJECT_SOURCE_DIR}/assets/${asset} PARENT_SCOPE)
    set(${var}_DEPENDS ${PROJECT_SOURCE_DIR}/assets/${asset} PARENT_SCOPE)
  else()
    set(${var}_IMAGE $<TARGET_FILE:${stand_in}> PARENT_SCOPE)
    set(${var}_DEPENDS ${stand_in} PARENT_SCOPE)
    set(stand_ins_chosen ${stand_ins_chosen} ${asset} PARENT_SCOPE)
  endif()
endfunction()
sonarch_default_image(SONARCH_BASS_LIBRARY libbass.so ${SONARCH_BASS_STAND_IN})
sonarch_default_image(SONARCH_BASS_SSL_LIBRARY libbass_ssl.so ${SONARCH_BASS_SSL_STAND_IN})

# An Android build is what players get: it never embeds a stand-in unasked.
set(refuse_stand_in "")
set(image_checks "")
if(ANDROID)
  # The file that an Android 15 device with 16 KB pages really dlopens is
  # this image, not libSonarch64.so.
  set(image_checks --page-size 16384)
endif()
if(ANDROID AND stand_ins_chosen)
  list(JOIN stand_ins_chosen " and " missing)
  if(NOT SONARCH_STAND_IN_IMAGES)
    message(FATAL_ERROR
      "The Android build has no vendor file for ${missing}. Put the vendor's libbass.so and "
      "libbass_ssl.so (BASS 2.4 for Android, arm64-v8a) into ${PROJECT_SOURCE_DIR}/assets/, "
      "or name them with -DSONARCH_BASS_LIBRARY=<path> and -DSONARCH_BASS_SSL_LIBRARY=<path>. "
      "For a test build only, -DSONARCH_STAND_IN_IMAGES=ON embeds the stand-ins instead.")
  endif()
  message(WARNING
    "SONARCH_STAND_IN_IMAGES is ON: this libSonarch64.so embeds the stand-in for ${missing} "
    "and plays nothing. Do not ship it.")
elseif(ANDROID AND NOT SONARCH_STAND_IN_IMAGES)
  set(refuse_stand_in --refuse-stand-in)
endif()

set(SONARCH_CHECK_IMAGE ${PROJECT_SOURCE_DIR}/scripts/check_image.py)
set(SONARCH_BASS_TABLE ${PROJECT_SOURCE_DIR}/include/bass/bass_functions.def)
set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded)

add_custom_command(
  OUTPUT ${embedded}/libbass.so
  COMMAND Python3::Interpreter ${SONARCH_CHECK_IMAGE} --machine ${SONARCH_MACHINE}
          --bass-table ${SONARCH_BASS_TABLE} ${refuse_stand_in} ${image_checks} --copy-to ${embedded}/libbass.so
          ${SONARCH_BASS_LIBRARY_IMAGE}
  DEPENDS ${SONARCH_BASS_LIBRARY_DEPENDS} ${SONARCH_CHECK_IMAGE} ${SONARCH_BASS_TABLE}
  COMMENT "Checking the BASS image ${SONARCH_BASS_LIBRARY_IMAGE}"
  VERBATIM)
add_custom_command(
  OUTPUT ${embedded}/libbass_ssl.so
  COMMAND Python3::Interpreter ${SONARCH_CHECK_IMAGE} --machine ${SONARCH_MACHINE}
          ${refuse_stand_in} ${image_checks} --copy-to ${embedded}/libbass_ssl.so ${SONARCH_BASS_SSL_LIBRARY_IMAGE}
  DEPENDS ${SONARCH_BASS_SSL_LIBRARY_DEPENDS} ${SONARCH_CHECK_IMAGE}
  COMMENT "Checking the BASS SSL image ${SONARCH_BASS_SSL_LIBRARY_IMAGE}"
  VERBATIM)

add_library(sonarch_images OBJECT ${PROJECT_SOURCE_DIR}/src/bass/bass_images.S)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/bass/bass_images.S PROPERTIES
  COMPILE_DEFINITIONS "SONARCH_BASS_IMAGE=\"${embedded}/libbass.so\";SONARCH_BASS_SSL_IMAGE=\"${embedded}/libbass_ssl.so\""
  OBJECT_DEPENDS "${embedded}/libbass.so;${embedded}/libbass_ssl.so")
