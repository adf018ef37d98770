# What each example mod's build shares: Sonarch's CMake package, found
# unless inside Sonarch's tree (which defines Sonarch::Sonarch itself), and
# the mod as a module linked with libSonarch64.so, for the kit (Logger,
# Config) and the BASS_ entries, in C11 or C++17.
if(NOT TARGET Sonarch::Sonarch)
  find_package(Sonarch 1.1 REQUIRED)
endif()

function(add_example_mod target source)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE Sonarch::Sonarch)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 CXX_STANDARD 17
                                             C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
