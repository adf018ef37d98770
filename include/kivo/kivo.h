// The Kivo mod loader as this library calls it: the loader library's two
// exported functions and the operations of its two interfaces, in the order
// in which they stand in the loader's tables.
#pragma once

#include <cstdint>

inline constexpr const char* kKivoLibrary = "libKivo.so";

// "KivoInterface": the loader itself.
class KivoInterface {
public:
  // Address of a library the process has loaded, by file name.
  virtual uintptr_t LookupLibrary(const char* library) = 0;
  // Address of `symbol` in a library opened with dlopen.
  virtual uintptr_t LookupSymbol(void* handle, const char* symbol) = 0;
  // The directory the loader keeps its mods in, without trailing separator.
  virtual const char* ModDirectory() = 0;
};

// "KivoConfig": named configurations of section/key/value texts.
class KivoConfig {
public:
  virtual void* CreateStore() = 0;
  virtual bool LoadStore(void* store, const char* name) = 0;
  virtual bool SaveStore(void* store, const char* name) = 0;
  // The stored text, "" when missing.
  virtual const char* ReadValue(void* store, const char* section, const char* key) = 0;
  virtual void WriteValue(void* store, const char* section, const char* key, const char* value) = 0;
};

// Exported by libKivo.so under these plain names.
extern "C" {
typedef void* (*KivoGetInterfaceFn)(const char* name);
typedef void (*KivoCreateInterfaceFn)(const char* name, void* object);
}
