// A fresh copy of libSonarch64.so for each start-up scenario: loaded from a
// file of its own, it runs its static initialisation anew and has state of
// its own, as in a new process.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& dir);

class FreshLibrary {
public:
  // Copies the library into a new directory under the tests' work directory
  // and loads it; `mods` is a directory beside it for the start-up to use
  // (not created).
  explicit FreshLibrary(const char* label);

  bool loaded() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  const std::string& dir() const { return dir_; }
  const std::string& mods() const { return mods_; }

  template <class T> T* Get(const char* symbol) const {
    return reinterpret_cast<T*>(dlsym(handle_, symbol));
  }
  void PreLoad() const { Get<void()>("OnModPreLoad")(); }

  // The BASS stand-in as the start-up loaded it from `mods`/sonarch.so, or
  // null when it is not loaded.
  void* LoadedBass() const;

private:
  std::string dir_;
  std::string mods_;
  void* handle_ = nullptr;
};
