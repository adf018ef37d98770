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

// False, with why in `reason` when given, when the file cannot be read, is
// no regular file (it is opened without waiting, so a FIFO refuses at once),
// is no 64-bit little-endian ELF file, or names what lies outside it: every
// offset, size and count it gives is checked against its size before use.
// Such a file is not loaded.
bool ReadLibraryNeeds(const char* path, LibraryNeeds& needs, std::string* reason = nullptr);

// The order in which to load `files`: each after the files among them that
// provide a name it needs (by file name or soname), else as given.
std::vector<size_t> LoadOrder(const std::vector<std::string>& files,
                              const std::vector<LibraryNeeds>& needs);
