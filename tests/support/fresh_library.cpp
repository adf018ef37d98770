/*
 * Copies a shared library into a unique directory and loads it from there, using whole-file
 * helpers that report no errors: an unreadable file or directory just comes back empty.
 */
#include "fresh_library.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

FreshLibrary::FreshLibrary(const char* label) {
  // The result is ignored because the directory may already exist.
  mkdir(TEST_WORK_DIR, 0755);
  dir_ = std::string(TEST_WORK_DIR) + "/" + label + "-XXXXXX";
  // mkdtemp replaces the X's inside dir_ itself; on failure mods_ stays empty and handle_ null, so
  // loaded() returns false.
  if (mkdtemp(dir_.data()) == nullptr) return;
  mods_ = dir_ + "/mods";
  const std::string copy = dir_ + "/libSonarch64.so";
  WriteFile(copy, ReadFile(SONARCH_LIBRARY));
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FreshLibrary::LoadedBass() const {
  // RTLD_NOLOAD makes this a query that never loads the file, though a hit adds a reference to the
  // library.
  return dlopen((mods_ + "/sonarch.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
}
