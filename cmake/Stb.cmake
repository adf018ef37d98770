# stb_sprintf, header only. Debian's libstb-dev provides it; where the system
# has none (an NDK build on Windows or macOS), FetchContent takes the stb
# repository at a pinned commit. The commit id is the hash that git checks the
# fetched tree against. A local copy can stand in for the download with
# -DFETCHCONTENT_SOURCE_DIR_STB=<dir>.
find_path(SONARCH_STB_INCLUDE_DIR stb_sprintf.h PATH_SUFFIXES stb
          DOC "Directory holding stb_sprintf.h")
if(NOT SONARCH_STB_INCLUDE_DIR)
  include(FetchContent)
  # The snapshot of 2022-09-08, the one Debian 12 packages as libstb-dev.
  FetchContent_Declare(stb
    GIT_REPOSITORY https://github.com/nothings/stb.git
    GIT_TAG 8b5f1f37b5b75829fc72d38e7b5d4bcbf8a26d55)
  FetchContent_MakeAvailable(stb)
  if(NOT EXISTS ${stb_SOURCE_DIR}/stb_sprintf.h)
    message(FATAL_ERROR "stb_sprintf.h is not in the stb sources at ${stb_SOURCE_DIR}")
  endif()
  set(SONARCH_STB_INCLUDE_DIR ${stb_SOURCE_DIR})
endif()
message(STATUS "stb_sprintf.h: ${SONARCH_STB_INCLUDE_DIR}")

# Its licence text, as the header itself ends, for the release archive.
file(READ ${SONARCH_STB_INCLUDE_DIR}/stb_sprintf.h stb_text)
string(FIND "${stb_text}" "This software is available under 2 licenses" stb_licence_start)
if(stb_licence_start EQUAL -1)
  message(FATAL_ERROR "${SONARCH_STB_INCLUDE_DIR}/stb_sprintf.h carries no licence text")
endif()
string(SUBSTRING "${stb_text}" ${stb_licence_start} -1 stb_licence)
string(REGEX REPLACE "[-\n]*\\*/[ \n]*$" "\n" stb_licence "${stb_licence}")
set(SONARCH_STB_LICENCE ${PROJECT_BINARY_DIR}/licences/stb.txt)
file(WRITE ${SONARCH_STB_LICENCE} "stb_sprintf (stb_sprintf.h), compiled into libSonarch64.so\n\n${stb_licence}")
