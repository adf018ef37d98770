// Typed settings on the loader's configuration service ("KivoConfig"): a
// Config is one named configuration, values are texts addressed by section
// and key. Other mods compile these classes with their own copies of this
// header and allocate them in their own builds, so the layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/export.h"
#include "kit/rgba.h"
#include "kivo/kivo.h"

class ConfigEntry;

class SONARCH_EXPORT Config {
public:
  // Gets the loader's configuration service and loads the configuration
  // `name`. The text is not copied: the caller keeps it alive. Without the
  // service the configuration stays not inited until Init finds it.
  Config(const char* name);

  // Loads the configuration if that has not happened yet.
  void Init();
  // Saves the configuration when a value was written since the last save.
  void Save();

  // A long-lived entry for the setting, holding the stored value or, when
  // none is stored, the default (which is then written and saved). Null
  // when the configuration is not inited. Nothing frees the entry.
  ConfigEntry* Bind(const char* key, const char* defaultValue, const char* section);
  ConfigEntry* Bind(const char* key, int defaultValue, const char* section);
  ConfigEntry* Bind(const char* key, float defaultValue, const char* section);
  ConfigEntry* Bind(const char* key, bool defaultValue, const char* section);
  ConfigEntry* Bind(const char* key, rgba_t defaultValue, const char* section);

  // One-shot reads: the stored value, or the default, which is then written
  // and saved. GetString's text stays valid while the service keeps it.
  const char* GetString(const char* key, const char* defaultValue, const char* section);
  int GetInt(const char* key, int defaultValue, const char* section);
  float GetFloat(const char* key, float defaultValue, const char* section);
  bool GetBool(const char* key, bool defaultValue, const char* section);
  rgba_t GetColor(const char* key, rgba_t defaultValue, const char* section);

  bool inited;
  bool changed;
  const char* name;
  void* handle;
  KivoConfig* store;

  // The entry most recently returned by Bind; null until then.
  static ConfigEntry* pLastEntry;
};

static_assert(offsetof(Config, inited) == 0);
static_assert(offsetof(Config, changed) == 1);
static_assert(offsetof(Config, name) == 8);
static_assert(offsetof(Config, handle) == 16);
static_assert(offsetof(Config, store) == 24);
static_assert(sizeof(Config) == 32);

// One bound setting, kept as text, integer and float. The setters write to
// the service; the next Save, Bind or Get of the parent saves.
class SONARCH_EXPORT ConfigEntry {
public:
  void SetString(const char* text);
  void SetInt(int value);
  void SetFloat(float value);
  void SetBool(bool value);
  // Writes "R G B A", or each component divided by 255 with three decimals.
  void SetColor(rgba_t colour, bool asFraction);
  // Reads the value as "R G B [A]" (0 to 255) or as fractions (at most 1);
  // alpha is 255 when only three are given. Stores the colour packed in
  // intValue; a value that is neither leaves intValue as it was and
  // answers it.
  rgba_t ParseColor();
  // Copies the value into buf by strncpy's rule: len bytes, a shorter value
  // padded with NUL bytes, a value of len or more characters cut to len with
  // no terminator.
  void GetString(char* buf, size_t len);

  Config* parent;
  bool loaded;
  char section[64];
  char key[64];
  float floatValue;
  int intValue;
  char value[384];
  char defaultValue[384];
};

static_assert(offsetof(ConfigEntry, parent) == 0);
static_assert(offsetof(ConfigEntry, loaded) == 8);
static_assert(offsetof(ConfigEntry, section) == 9);
static_assert(offsetof(ConfigEntry, key) == 73);
static_assert(offsetof(ConfigEntry, floatValue) == 140);
static_assert(offsetof(ConfigEntry, intValue) == 144);
static_assert(offsetof(ConfigEntry, value) == 148);
static_assert(offsetof(ConfigEntry, defaultValue) == 532);
static_assert(sizeof(ConfigEntry) == 920);

extern "C" {
// Exported and never set: it stays null.
extern SONARCH_EXPORT KivoConfig* icfg;
}
