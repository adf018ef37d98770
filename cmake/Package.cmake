# The release archive: `cmake --build --preset NAME --target package` makes
# SONARCH_ARCHIVE_NAME.zip (sonarch-VERSION-TARGET.zip) and, beside it, the
# library's debug file SONARCH_ARCHIVE_NAME.debug. The archive holds what
# `cmake --install` lays out (the stripped library, the public headers, the
# CMake package, the licences; on the PC kivo-host and libKivo.so), the
# licence at its top, a readme for players, the mod author's guide under
# doc/, and on the PC the example mods, source and built.

include(${CMAKE_CURRENT_LIST_DIR}/Licences.cmake)

# The players' readme, per target. Only the archive has it and the licence
# at its top; an install into a prefix does not.
if(ANDROID AND SONARCH_STAND_IN_IMAGES)
  set(SONARCH_README_BANNER "
*** STAND-IN BUILD: NOT A RELEASE ***
This libSonarch64.so may carry Sonarch's stand-ins in place of the vendor's
BASS files, which load and start but play nothing. It was built to test the
build. Do not give it to players: a release archive's name does not end in
-stand-in.
")
else()
  set(SONARCH_README_BANNER "")
endif()
if(ANDROID)
  set(SONARCH_README_USE "For players
-----------
You need one file of this archive: lib/libSonarch64.so. Copy it into the
loader's folder, where your other mods' .so files are. Mods that play sound
through BASS need it; the loader starts it before them.
")
  set(SONARCH_README_LOG
      "Sonarch writes to the Android log under the tag \"Sonarch\" (read it with\n`adb logcat -s Sonarch`).")
  set(SONARCH_README_TRY "")
  set(SONARCH_README_CARRIED "libSonarch64.so")
  set(SONARCH_README_CONFORMANCE "Checking BASS on your device
----------------------------
lib/libSonarchConformance.so checks, once, that BASS answers as its
documentation says, one small case per behaviour. To help: copy it into the
loader's folder beside libSonarch64.so, start the game once, then delete it
again (it runs at every start). It writes SonarchConformance.txt into the
loader's folder (and the same lines to the log under the tag
SonarchConformance): one line per case, PASS or FAIL, and a summary. Send
that file back as it is, with the game, your device and its Android
version.
")
  set(SONARCH_README_GUIDE "")
else()
  set(SONARCH_README_USE "This is the PC kit for mod authors
----------------------------------
Players take the android-arm64-v8a archive. This one is for building and
trying mods on a Linux PC (${SONARCH_MACHINE}). Its libSonarch64.so carries the host
BASS, which plays into a WAV file or on the sound card, and bin/kivo-host (with
lib/libKivo.so) stands in for the Kivo loader. They need Debian's (or
Ubuntu's) packages android-liblog, libsndfile1, libsamplerate0, libcurl4,
libopenmpt0, libkissfft-float131, libmpg123-0, libvorbisfile3, libogg0,
libflac12, libopusfile0 and libtag1v5; nothing else is to be set up.
")
  set(SONARCH_README_LOG "Under kivo-host, Sonarch writes to standard error, each line as \"Sonarch\",
a letter for its kind (I information, W warning, E error), the time and the
text. Debian's log library leaves out debug and verbose lines.")
  set(SONARCH_README_TRY "
Try it: in this folder, make a folder mods and copy a sound file of yours
(WAV, FLAC, Ogg or MP3) into it as mods/example.mp3, then run from here

    bin/kivo-host --mod-dir mods --config-dir config --bass-output out.wav lib/libSonarch64.so examples/libexample_player.so

The example mod plays it through \"BASS\" into out.wav, with a level meter on
standard error. Its source is in examples/bass_player/; build it with
`cmake -S examples/bass_player -B build -DCMAKE_PREFIX_PATH=$PWD`.
examples/libexample_chime.so, a mod in C (examples/c_chime/), plays a chime
it makes itself through the BASS_ entries: name it in place of the player.
The other examples (a net radio, a tone circling in 3D, the 10 effects, a
spectrum) are built beside it, their sources under examples/.

Checking the host BASS
----------------------
lib/libSonarchConformance.so runs one small case per documented behaviour
of BASS against the BASS beside it; in this folder:

    bin/kivo-host --mod-dir mods --config-dir config lib/libSonarch64.so lib/libSonarchConformance.so

It logs one line per case, PASS or FAIL, and a summary, and writes the same
lines to mods/SonarchConformance.txt. The same file runs in the game against
the vendor's BASS: the android-arm64-v8a archive carries it, with the steps
in its README.txt.

Building for Android
--------------------
This kit builds mods for Android (arm64-v8a) too:
android/toolchain.cmake wraps the NDK's toolchain file (16 KB
pages, the static C++ runtime) and finds Sonarch's package here, which then
links android/arm64-v8a/lib/libSonarch64.so. That file is for linking only:
never ship it. doc/mod-authors.md, \"Building for Android\", says more.

Mods in C
---------
include/kit/c_kit.h is the kit for C (Logger, Config, the mod directory,
GetInterface and CreateInterface). examples/c_chime/ uses all of it and
builds with CMake or with its plain Makefile:

    make -C examples/c_chime SONARCH=$PWD
")
  set(SONARCH_README_CARRIED "libSonarch64.so and libKivo.so")
  set(SONARCH_README_GUIDE "bin/kivo-host with its options\n(bin/kivo-host --help lists them) and its trace of BASS calls, what the\nhost BASS does by function, ")
  # After the "try it" line, which the archive's test runs as the first one.
  set(SONARCH_README_CONFORMANCE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/players-readme.txt.in
               ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
# The function reference, made from the table of functions and a text per
# function (doc/reference/), so that it lists every function once.
set(SONARCH_REFERENCE ${PROJECT_BINARY_DIR}/doc/bass-functions.md)
set(reference_sources ${PROJECT_SOURCE_DIR}/include/bass/bass_functions.def
    ${PROJECT_SOURCE_DIR}/doc/reference/functions.txt ${PROJECT_SOURCE_DIR}/include/bass/bass_types.h)
file(GLOB conformance_cases CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/conformance/cases/*.cpp)
add_custom_command(
  OUTPUT ${SONARCH_REFERENCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/doc/reference/make_reference.py
          ${reference_sources} ${PROJECT_SOURCE_DIR}/conformance/cases ${SONARCH_REFERENCE}
  DEPENDS ${reference_sources} ${PROJECT_SOURCE_DIR}/doc/reference/make_reference.py
          ${conformance_cases}
  COMMENT "Making doc/bass-functions.md"
  VERBATIM)
add_custom_target(sonarch_reference ALL DEPENDS ${SONARCH_REFERENCE})
install(FILES ${PROJECT_SOURCE_DIR}/doc/mod-authors.md ${SONARCH_REFERENCE} DESTINATION doc COMPONENT archive
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sonarch)
set(CPACK_PACKAGE_FILE_NAME ${SONARCH_ARCHIVE_NAME})
# Both components in one archive, under one folder named like the archive.
set(CPACK_COMPONENTS_ALL Unspecified archive)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SONARCH_DEBUG_FILE ${SONARCH_DEBUG_FILE})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReleaseDebugFile.cmake)
include(CPack)
