# Checks that an unpacked archive holds each licence text that its LICENSE
# names, under share/doc/Sonarch/licences/, each with a licence in it.
#   include(licences.cmake); expect_licences(<unpacked folder>)
function(expect_licences prefix)
  file(READ ${prefix}/LICENSE licence)
  # What LICENSE names, and the file that holds its text.
  set(named
    "stb_sprintf" stb "BASS 2.4" bass "SimpleIni" simpleini "liblog" liblog
    "libsndfile" libsndfile "libsamplerate" libsamplerate "libopenmpt" libopenmpt
    "kissfft" kissfft "libmpg123" mpg123 "libvorbisfile" libvorbis "libopusfile" opusfile
    "libogg" libogg "libFLAC" flac "TagLib" taglib "zlib" zlib "libcurl" curl
    "libstdc\\+\\+ and libgcc_s" gcc-runtime "GNU C library" glibc "SDL2" sdl2)
  list(LENGTH named count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR at_file "${at} + 1")
    list(GET named ${at} name)
    list(GET named ${at_file} file)
    set(path ${prefix}/share/doc/Sonarch/licences/${file}.txt)
    if(NOT licence MATCHES "${name}")
      message(FATAL_ERROR "LICENSE no longer names ${name}: update this list")
    elseif(NOT EXISTS ${path})
      message(FATAL_ERROR "${prefix} lacks the licence text of ${name} (${path})")
    endif()
    file(READ ${path} text)
    if(NOT text MATCHES "[Ll]icen[cs]e|[Cc]opyright|[Pp]ublic [Dd]omain")
      message(FATAL_ERROR "${path} holds no licence text")
    endif()
  endforeach()
endfunction()
