// What a library file names in its dynamic section, read from the file
// before it is loaded: the libraries it needs (DT_NEEDED) and its own name
// (DT_SONAME). kivo-host loads the mods that provide those names first, as
// the game's loader has loaded Sonarch before the mods that link it.
#pragma once

#include <string>
#include <vector>

struct LibraryNeeds {
  std::string soname; // empty when the file names none
  std::vector<std::string> needed;
};

// False when the file cannot be read or is no 64-bit ELF file of this
// machine's byte order; its loading then fails and says why.
bool ReadLibraryNeeds(const char* path, LibraryNeeds& needs);

// The order in which to load `files`: each after the files among them that
// provide a name it needs (by file name or soname), else as given.
std::vector<size_t> LoadOrder(const std::vector<std::string>& files,
                              const std::vector<LibraryNeeds>& needs);
