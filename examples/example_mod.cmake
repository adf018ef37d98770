# What each example mod's build shares: Sonarch's CMake package, found
# unless inside Sonarch's tree (which defines Sonarch::Sonarch itself), and
# the mod as a module linked with libSonarch64.so for the kit (Logger,
# Config); BASS comes through "BASS".
if(NOT TARGET Sonarch::Sonarch)
  find_package(Sonarch 1.1 REQUIRED)
endif()

function(add_example_mod target source)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE Sonarch::Sonarch)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_VISIBILITY_PRESET hidden)
endfunction()
