# The licence texts that LICENSE names, for both release archives, under
# share/doc/Sonarch/licences/: stb's (from cmake/Stb.cmake), BASS's notice,
# and the texts of what the PC kit carries and links, taken from the
# copyright files of Debian's packages that provide them.

set(SONARCH_LICENCE_DIR ${PROJECT_BINARY_DIR}/licences)
set(bass_notice ${SONARCH_LICENCE_DIR}/bass.txt)
file(WRITE ${bass_notice}
  "BASS 2.4 and its SSL add-on (libbass.so, libbass_ssl.so), embedded in an Android\n"
  "libSonarch64.so\n\n"
  "Both are by Un4seen Developments and are not Sonarch's: they are not under Sonarch's\n"
  "licence. The vendor's licence terms for BASS, which come with its BASS package, apply\n"
  "to them and to their use in a game. The PC kit's libSonarch64.so carries none of them.\n")
set(licence_files ${SONARCH_STB_LICENCE} ${bass_notice})

# Each: the file's name, Debian's package, and what of it LICENSE names.
set(debian_licences
  simpleini libsimpleini-dev "SimpleIni, compiled into the PC kit's libKivo.so"
  liblog android-liblog "liblog, the Android log library"
  libsndfile libsndfile1 "libsndfile"
  libsamplerate libsamplerate0 "libsamplerate"
  libopenmpt libopenmpt0 "libopenmpt"
  kissfft libkissfft-float131 "kissfft (libkissfft-float)"
  mpg123 libmpg123-0 "libmpg123"
  libvorbis libvorbisfile3 "libvorbisfile, of libvorbis"
  opusfile libopusfile0 "libopusfile"
  libogg libogg0 "libogg"
  flac libflac12 "libFLAC"
  taglib libtag1v5 "TagLib (libtag)"
  zlib zlib1g "zlib (libz)"
  curl libcurl4 "libcurl"
  gcc-runtime libstdc++6 "libstdc++ and libgcc_s, GCC's run-time libraries"
  glibc libc6 "the GNU C library (libc, libm, the dynamic linker)"
  sdl2 libsdl2-2.0-0 "SDL2 (libSDL2-2.0), which the host BASS loads for the sound card")
list(LENGTH debian_licences count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR at_package "${at} + 1")
  math(EXPR at_what "${at} + 2")
  list(GET debian_licences ${at} name)
  list(GET debian_licences ${at_package} package)
  list(GET debian_licences ${at_what} what)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    # An Android build on a machine without Debian's packages carries none
    # of the PC kit's; the PC kit links them and needs every text.
    if(ANDROID)
      message(WARNING "No ${copyright}: the archive leaves out the licence text of ${what}")
      continue()
    endif()
    message(FATAL_ERROR "No ${copyright}, for the licence text of ${what}: install ${package}")
  endif()
  file(READ ${copyright} text)
  file(WRITE ${SONARCH_LICENCE_DIR}/${name}.txt
       "${what}: the copyright file of Debian's package ${package}\n\n${text}")
  list(APPEND licence_files ${SONARCH_LICENCE_DIR}/${name}.txt)
endforeach()
install(FILES ${licence_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences)
