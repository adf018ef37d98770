# Installs the build into a fresh prefix, or unpacks its release archive,
# checks what is there, then builds a mod outside the tree against the
# package there and runs it beside the packaged library under the packaged
# kivo-host, with nothing set in the environment. The archive's readme "try
# it" line runs too, on its built example mod.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCLIENT_DIR=... -DPYTHON=...
#         -DCHECK_LIBRARY=... -DDEBUG_FILE=NAME -DSOUND=FILE -DSOX=... [-DARCHIVE=NAME]
#         [-DUNSHIPPED="NAME..."] (libraries the notice need not name: a
#         sanitized build's run-times)
#         [-DNDK=<the stand-in NDK>] [-DSCRIPTS_DIR=<scripts/>]
#         [-DMAKE_CC="COMPILER [FLAGS]"] (for a plain Makefile)
#         [-DTOOLCHAIN=...] [-DEMULATOR=...] -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
separate_arguments(unshipped UNIX_COMMAND "${UNSHIPPED}")
# What a fresh shell has: no library search path, nothing preloaded.
set(clean_env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

# Runs a command in `dir`; fails unless it succeeds and says something
# matching each REGEX (on a line of its own output).
function(expect_output dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;SAYS")
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}\nfailed (${rc}): ${arg_COMMAND}")
  endif()
  foreach(regex IN LISTS arg_SAYS)
    if(NOT "\n${said}" MATCHES "\n${regex}")
      message(FATAL_ERROR "${said}\ndoes not say /${regex}/: ${arg_COMMAND}")
    endif()
  endforeach()
endfunction()

function(expect_files prefix)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${prefix} lacks ${file}")
    endif()
  endforeach()
endfunction()

if(ARCHIVE)
  # What the package target runs, with the archive made in the work directory.
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
  set(debug ${WORK_DIR}/cpack/${DEBUG_FILE})
  if(NOT EXISTS ${debug})
    message(FATAL_ERROR "the debug file ${DEBUG_FILE} is not beside ${ARCHIVE}.zip")
  endif()
  file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
  run(${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
      ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/cpack/${ARCHIVE}.zip)
  set(prefix ${WORK_DIR}/unpacked/${ARCHIVE})
  file(GLOB_RECURSE in_archive_debug ${prefix}/*.debug)
  if(in_archive_debug)
    message(FATAL_ERROR "the archive holds debug files: ${in_archive_debug}")
  endif()
  expect_files(${prefix} README.txt LICENSE doc/mod-authors.md doc/bass-functions.md
               examples/libexample_player.so
               lib/libSonarchConformance.so
               examples/bass_player/CMakeLists.txt examples/bass_player/bass_player.cpp)
  file(READ ${prefix}/README.txt readme)
  foreach(line "Trying to initialize BASS..." "BASS initialized!" "Failed to load BASS library!"
               "Failed to initialize BASS library! Error Code: N" "Could not write FOLDER/sonarch.so"
               "The BASS library lacks" "The Kivo loader gave no mod directory" "sonarch.so"
               "bass_ssl.so" "Kivo loader 1.0.2.1 or later" "standard error" "Sonarch::Sonarch"
               "Sonarch_DIR" "${DEBUG_FILE}" "lib/libSonarchConformance.so")
    string(FIND "${readme}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.txt does not say \"${line}\"")
    endif()
  endforeach()
  if(readme MATCHES "logcat|STAND-IN")
    message(FATAL_ERROR "the PC kit's README.txt speaks of Android's log or of a stand-in build")
  endif()
  # The guide names nothing that the kit lacks; the readme sends nobody to
  # a readme that the kit lacks either.
  run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/guide_paths.py ${prefix}/doc/mod-authors.md ${prefix})
  if(readme MATCHES "Sonarch's README")
    message(FATAL_ERROR "README.txt sends mod authors to Sonarch's README, which the kit lacks")
  endif()
  # kivo-host's help and the guide name every option.
  file(READ ${prefix}/doc/mod-authors.md guide)
  execute_process(COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE help)
  foreach(option --mod-dir --config-dir --bass-calls --bass-output --bass-output-format
                 --bass-card --seconds --help)
    if(NOT rc EQUAL 0 OR NOT help MATCHES "\n  ${option} " OR NOT guide MATCHES "`${option}[ `]")
      message(FATAL_ERROR "kivo-host --help or doc/mod-authors.md leaves out ${option}:\n${help}")
    endif()
  endforeach()
  file(READ ${prefix}/LICENSE licence)
  if(NOT licence MATCHES "^MIT License.*Third-party notices.*stb_sprintf.*SimpleIni")
    message(FATAL_ERROR "LICENSE is not the MIT licence with the third-party notices")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)
  expect_licences(${prefix})
  file(READ ${prefix}/share/doc/Sonarch/licences/stb.txt licence)
  if(NOT licence MATCHES "MIT License.*Public Domain")
    message(FATAL_ERROR "stb.txt lacks stb's two licences")
  endif()
else()
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  set(debug ${BUILD_DIR}/${DEBUG_FILE})
  foreach(file README.txt LICENSE examples lib/libSonarchConformance.so)
    if(EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${file} belongs to the archive only")
    endif()
  endforeach()
endif()
expect_files(${prefix} lib/libSonarch64.so lib/libKivo.so bin/kivo-host
             include/bass/bass_client.h include/kit/logger.h share/doc/Sonarch/LICENSE)
run(${PYTHON} ${CHECK_LIBRARY} stripped ${prefix}/lib/libSonarch64.so ${debug})
# Stripping keeps the segments as they were linked.
run(${PYTHON} ${CHECK_LIBRARY} pages ${prefix}/lib/libSonarch64.so)

# Built as for the game, with no run path: it finds libSonarch64.so only
# because the loader has loaded it first.
set(configure ${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_SKIP_RPATH=ON)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)

# The mod named first: kivo-host loads the library it links first, and the
# loader starts Sonarch first all the same.
expect_output(${WORK_DIR} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host
              --mod-dir mods --config-dir config
              ${WORK_DIR}/client/libpackage_client.so ${prefix}/lib/libSonarch64.so
              SAYS "Sonarch I .* BASS initialized!\n" "package client: Volume 80\n"
                   "PackageClient W .* BASS version 0x0204[0-9a-f]+, the same through \"BASS\": yes\n"
                   "PackageClient W .* own BASS_Init: error 14\n"
                   "PackageClient W .* no channel to play: error 5\n")
# The mod's own BASS_Init, which fails as BASS is started, leaves the card
# to play: Sonarch's start is what counts. SDL2's dummy driver stands in for
# a card where SDL2 is there (not under the emulator).
if(NOT EMULATOR)
  expect_output(${WORK_DIR} COMMAND ${clean_env} SDL_AUDIODRIVER=dummy ${prefix}/bin/kivo-host
                --mod-dir mods --config-dir config --bass-card
                ${WORK_DIR}/client/libpackage_client.so ${prefix}/lib/libSonarch64.so
                SAYS "PackageClient W .* own BASS_Init: error 14\n" "bass card: played ")
endif()
file(READ ${WORK_DIR}/config/PackageClient.ini settings)
if(NOT settings MATCHES "\\[Audio\\]\nVolume = 80")
  message(FATAL_ERROR "PackageClient.ini holds no default Volume: ${settings}")
endif()

if(ARCHIVE)
  # The readme's own "try it" line, in the unpacked folder.
  string(REGEX MATCH "\n    (bin/kivo-host [^\n]*)" try "${readme}")
  separate_arguments(try UNIX_COMMAND "${CMAKE_MATCH_1}")
  file(MAKE_DIRECTORY ${prefix}/mods)
  file(COPY_FILE ${SOUND} ${prefix}/mods/example.mp3)
  list(TRANSFORM try PREPEND ${prefix}/ AT 0)
  expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${try}
                SAYS "ExamplePlayer I .* Played to the end")
  expect_files(${prefix} out.wav)
  # The conformance mod beside Sonarch, as a player runs it.
  expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host --mod-dir mods
                --config-dir config lib/libSonarch64.so lib/libSonarchConformance.so
                SAYS "SonarchConformance [IE] .* [0-9]+ cases: [0-9]+ passed, [0-9]+ failed, [0-9]+ noted, [0-9]+ skipped\n"
                     "SonarchConformance I .* The conformance run is complete.\n")
  expect_files(${prefix} mods/SonarchConformance.txt)
  # The output in both formats, cut at one second of the example's longer
  # sound: sox reads both without a warning, Python's wave the 16-bit one.
  foreach(format f32 s16)
    expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host
                  --mod-dir mods --config-dir config --fast --seconds 1 --bass-output-format ${format}
                  --bass-output cut-${format}.wav examples/libexample_player.so
                  lib/libSonarch64.so
                  SAYS "bass output cut-${format}.wav: 44100 frames rendered \\(cut at 1 s\\)\n")
    execute_process(COMMAND ${SOX} --info -s ${prefix}/cut-${format}.wav
                    RESULT_VARIABLE rc OUTPUT_VARIABLE samples ERROR_VARIABLE warned)
    if(NOT rc EQUAL 0 OR NOT warned STREQUAL "" OR NOT samples MATCHES "^44100\n")
      message(FATAL_ERROR "sox reads cut-${format}.wav as ${samples} samples, saying: ${warned}")
    endif()
  endforeach()
  run(${PYTHON} -c "import sys, wave; w = wave.open(sys.argv[1]); sys.exit(not (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (2, 2, 44100, 44100))"
      ${prefix}/cut-s16.wav)
  # Every library that the kit's binaries link, the BASS it installed among
  # them, is named in the licence notice.
  run(${PYTHON} ${CHECK_LIBRARY} notice ${prefix}/LICENSE ${prefix} ${unshipped})
  # The examples' sources build on their own against the archive, the C
  # one on the archive's C header alone; built so, they play.
  set(examples bass_player c_chime radio_player circling_3d effects_test spectrum)
  foreach(example ${examples})
    set(configure_example ${CMAKE_COMMAND} -S ${prefix}/examples/${example}
        -B ${WORK_DIR}/${example} -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_SKIP_RPATH=ON)
    if(TOOLCHAIN)
      list(APPEND configure_example -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
    endif()
    run(${configure_example})
    run(${CMAKE_COMMAND} --build ${WORK_DIR}/${example})
  endforeach()
  # Its two seconds, then the second without a channel that ends the game.
  expect_output(${prefix} COMMAND ${clean_env} ${emulator} ${prefix}/bin/kivo-host
                --mod-dir mods --config-dir config --fast --bass-output chime.wav
                ${WORK_DIR}/c_chime/libexample_chime.so lib/libSonarch64.so
                SAYS "ExampleChime I .* playing\n" "ExampleChime I .* played to the end\n"
                     "bass output chime.wav: 1[23][0-9][0-9][0-9][0-9] frames rendered\n")
  # The sample programs, built from the archive, beside Sonarch: judged by
  # what they played and said.
  set(samples ${WORK_DIR}/samples)
  file(MAKE_DIRECTORY ${samples}/mods)
  set(host_run ${clean_env} ${emulator} ${prefix}/bin/kivo-host --mod-dir mods --config-dir config
      --fast --bass-output-format s16 --bass-output)
  expect_output(${samples} COMMAND ${host_run} circling.wav ${prefix}/lib/libSonarch64.so
                ${WORK_DIR}/circling_3d/libexample_circling_3d.so
                SAYS "ExampleCircling3D I .* circling the listener 2 times, 4 s a lap\n"
                     "ExampleCircling3D I .* 1.0 s: the source at x \\+5.0, z \\+2.0 \\(right\\)\n"
                     "ExampleCircling3D I .* 3.0 s: the source at x -5.0, z \\+2.0 \\(left\\)\n")
  run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/examples_by_effect.py circling ${samples}/circling.wav)
  set(effect_lines)
  foreach(effect chorus compressor distortion echo flanger gargle "I3DL2 reverb" "parametric EQ"
                 reverb volume)
    list(APPEND effect_lines "ExampleEffects I .* ${effect} on: [^\n]+\n" "ExampleEffects I .* ${effect} off\n")
  endforeach()
  expect_output(${samples} COMMAND ${host_run} effects.wav ${prefix}/lib/libSonarch64.so
                ${WORK_DIR}/effects_test/libexample_effects_test.so
                SAYS ${effect_lines}
                     "ExampleEffects I .* echo on: wet/dry 50 %, feedback 30 %, delays 100 and 100 ms, pan delay 0\n"
                     "ExampleEffects I .* parametric EQ on: centre 441 Hz, bandwidth 12 semitones, gain 6 dB\n")
  run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/examples_by_effect.py effects ${samples}/effects.wav)
  # A 2 kHz tone at half scale: the band of 2 kHz, 31st of 48, stands at 6 of 8.
  string(REPEAT " " 30 below)
  string(REPEAT " " 17 above)
  run(${SOX} -n -r 44100 -c 2 -b 16 ${samples}/mods/spectrum.wav synth 2 sine 2000 vol 0.5)
  expect_output(${samples} COMMAND ${host_run} spectrum.wav ${prefix}/lib/libSonarch64.so
                ${WORK_DIR}/spectrum/libexample_spectrum.so
                SAYS "ExampleSpectrum I .* the spectrum of mods/spectrum.wav, 2.0 s, from 50 Hz to 16000 Hz\n"
                     "ExampleSpectrum I .* \\|${below}▆${above}\\| peak 2003 Hz\n")
  file(MAKE_DIRECTORY ${samples}/radio)
  run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/loopback_radio.py ${samples}/radio -- ${host_run} radio.wav
      ${prefix}/lib/libSonarch64.so ${WORK_DIR}/radio_player/libexample_radio.so)

  # Every example builds for Android from the kit alone, with the kit's
  # toolchain file on the NDK (the stand-in here), against the link-only
  # library, its segments for 16 KB pages.
  expect_files(${prefix} android/arm64-v8a/lib/libSonarch64.so android/arm64-v8a/LINK-ONLY.txt
               android/toolchain.cmake)
  execute_process(COMMAND ${PYTHON} ${SCRIPTS_DIR}/check_image.py --machine aarch64 --refuse-stand-in
                          ${prefix}/android/arm64-v8a/lib/libSonarch64.so
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the link-only libSonarch64.so lacks the mark that refuses it for a release")
  endif()
  foreach(example ${examples})
    run(${CMAKE_COMMAND} -E env ANDROID_NDK_HOME=${NDK} ${CMAKE_COMMAND}
        -S ${prefix}/examples/${example} -B ${WORK_DIR}/android/${example} -G Ninja
        -DCMAKE_TOOLCHAIN_FILE=${prefix}/android/toolchain.cmake)
    run(${CMAKE_COMMAND} --build ${WORK_DIR}/android/${example})
    file(GLOB built ${WORK_DIR}/android/${example}/*.so)
    run(${PYTHON} ${CHECK_LIBRARY} pages ${built})
    run(${PYTHON} ${SCRIPTS_DIR}/check_image.py --machine aarch64 ${built})
  endforeach()
  # The C mod built with its plain Makefile against the kit alone logs
  # through the kit, keeps its settings across starts and finds its sound
  # in the mod directory: the second start plays the first one's output.
  file(COPY ${prefix}/examples/c_chime DESTINATION ${WORK_DIR}/make)
  run(make -s -C ${WORK_DIR}/make/c_chime SONARCH=${prefix} "CC=${MAKE_CC}")
  file(MAKE_DIRECTORY ${WORK_DIR}/make-run/mods)
  set(chime_run ${clean_env} ${emulator} ${prefix}/bin/kivo-host --mod-dir mods --config-dir config
      --fast --bass-output-format s16 --bass-output)
  set(chime_mods ${prefix}/lib/libSonarch64.so ${WORK_DIR}/make/c_chime/libexample_chime.so)
  expect_output(${WORK_DIR}/make-run COMMAND ${chime_run} mods/first.wav ${chime_mods}
                SAYS "ExampleChime I .* mod directory mods\n" "ExampleChime I .* start 1, volume 0.80\n"
                     "ExampleChime I .* no chime.wav in the mod directory: playing the chord\n"
                     "registered \"ExampleChime\" at 0x"
                     "ExampleChime I .* offers \"ExampleChime\"; \"BASS\" is there\n"
                     "ExampleChime I .* played to the end\n")
  file(READ ${WORK_DIR}/make-run/config/ExampleChime.ini settings)
  string(REPLACE "File = chime.wav" "File = first.wav" settings "${settings}")
  string(REPLACE "Volume = 0.800000" "Volume = 0.5" settings "${settings}")
  file(WRITE ${WORK_DIR}/make-run/config/ExampleChime.ini "${settings}")
  expect_output(${WORK_DIR}/make-run COMMAND ${chime_run} second.wav ${chime_mods}
                SAYS "ExampleChime I .* start 2, volume 0.50\n"
                     "ExampleChime I .* playing mods/first.wav\n"
                     "ExampleChime I .* played to the end\n"
                     "bass output second.wav: 17[0-9][0-9][0-9][0-9] frames rendered\n")
endif()
