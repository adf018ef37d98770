#include "kit/config.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kit/config_text.h"

using namespace sonarch::config;

namespace {

// The loader's configuration service, looked up anew each time; null when
// the loader library, its GetInterface or the service is not there.
KivoConfig* FindService() {
  void* loader = dlopen(kKivoLibrary, RTLD_NOW);
  if (loader == nullptr) return nullptr;
  auto getInterface = reinterpret_cast<KivoGetInterfaceFn>(dlsym(loader, "GetInterface"));
  if (getInterface == nullptr) return nullptr;
  return static_cast<KivoConfig*>(getInterface("KivoConfig"));
}

// The stored text, or null when missing: empty, or no text at all.
const char* Read(const Config& config, const char* section, const char* key) {
  const char* text = config.store->ReadValue(config.handle, section, key);
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// A fresh entry with its names cut to their fields and the default's text.
void Prepare(ConfigEntry& entry, Config* parent, const char* key, const char* defaultText,
             const char* section) {
  entry = ConfigEntry{};
  entry.parent = parent;
  CopyText(entry.section, section);
  CopyText(entry.key, key);
  CopyText(entry.defaultValue, defaultText);
}

// Takes over the stored value, read under the entry's own (cut) names, which
// are the names it writes under; true when there is one. Nothing is written
// back: the value is stored already, and the service keeps a text longer
// than the entry's 383 characters whole.
bool TakeStored(ConfigEntry& entry) {
  const char* stored = Read(*entry.parent, entry.section, entry.key);
  if (stored == nullptr) return false;
  HoldText(entry, stored);
  entry.loaded = true;
  return true;
}

template <class SetDefault>
ConfigEntry* BindEntry(Config& config, const char* key, const char* defaultText,
                       const char* section, SetDefault setDefault) {
  if (!config.inited) return nullptr;
  auto* entry = new (std::nothrow) ConfigEntry;
  if (entry == nullptr) return nullptr;
  Prepare(*entry, &config, key, defaultText, section);
  if (!TakeStored(*entry)) setDefault(*entry);
  config.Save();
  Config::pLastEntry = entry;
  return entry;
}

// Writes a missing one-shot setting's default under the caller's names.
void WriteDefault(Config& config, const char* section, const char* key, const char* text) {
  config.changed = true;
  config.store->WriteValue(config.handle, section, key, text);
  config.Save();
}

} // namespace

// Plain data, set before any code runs.
constinit ConfigEntry* Config::pLastEntry = nullptr;
extern "C" {
constinit KivoConfig* icfg = nullptr;
}

Config::Config(const char* name)
    : inited(false), changed(false), name(name), handle(nullptr), store(nullptr) {
  Init();
}

void Config::Init() {
  if (inited) return;
  if (store == nullptr) store = FindService();
  if (store == nullptr) return;
  if (handle == nullptr) handle = store->CreateStore();
  inited = true;
  store->LoadStore(handle, name);
}

void Config::Save() {
  if (!inited || !changed) return;
  changed = false;
  store->SaveStore(handle, name);
}

ConfigEntry* Config::Bind(const char* key, const char* defaultValue, const char* section) {
  return BindEntry(*this, key, defaultValue, section,
                   [](ConfigEntry& e) { e.SetString(e.defaultValue); });
}

ConfigEntry* Config::Bind(const char* key, int defaultValue, const char* section) {
  char text[16];
  snprintf(text, sizeof text, "%d", defaultValue);
  return BindEntry(*this, key, text, section,
                   [defaultValue](ConfigEntry& e) { e.SetInt(defaultValue); });
}

ConfigEntry* Config::Bind(const char* key, float defaultValue, const char* section) {
  char text[48];
  FormatFloat(text, defaultValue);
  return BindEntry(*this, key, text, section,
                   [defaultValue](ConfigEntry& e) { e.SetFloat(defaultValue); });
}

ConfigEntry* Config::Bind(const char* key, bool defaultValue, const char* section) {
  return BindEntry(*this, key, defaultValue ? "1" : "0", section,
                   [defaultValue](ConfigEntry& e) { e.SetBool(defaultValue); });
}

ConfigEntry* Config::Bind(const char* key, rgba_t defaultValue, const char* section) {
  char text[16];
  FormatColor(text, defaultValue);
  return BindEntry(*this, key, text, section, [](ConfigEntry& e) { e.SetString(e.defaultValue); });
}

const char* Config::GetString(const char* key, const char* defaultValue, const char* section) {
  if (!inited) return defaultValue;
  if (const char* stored = Read(*this, section, key)) return stored;
  WriteDefault(*this, section, key, defaultValue);
  return defaultValue;
}

int Config::GetInt(const char* key, int defaultValue, const char* section) {
  if (!inited) return defaultValue;
  if (const char* stored = Read(*this, section, key)) return TextToInt(stored);
  char text[16];
  snprintf(text, sizeof text, "%d", defaultValue);
  WriteDefault(*this, section, key, text);
  return defaultValue;
}

float Config::GetFloat(const char* key, float defaultValue, const char* section) {
  if (!inited) return defaultValue;
  if (const char* stored = Read(*this, section, key)) return static_cast<float>(atof(stored));
  char text[48];
  FormatFloat(text, defaultValue);
  WriteDefault(*this, section, key, text);
  return defaultValue;
}

bool Config::GetBool(const char* key, bool defaultValue, const char* section) {
  if (!inited) return defaultValue;
  if (const char* stored = Read(*this, section, key)) return TextToInt(stored) != 0;
  WriteDefault(*this, section, key, defaultValue ? "1" : "0");
  return defaultValue;
}

rgba_t Config::GetColor(const char* key, rgba_t defaultValue, const char* section) {
  if (!inited) return defaultValue;
  char text[16];
  FormatColor(text, defaultValue);
  ConfigEntry entry;
  Prepare(entry, this, key, text, section);
  if (!TakeStored(entry)) entry.SetString(entry.defaultValue);
  Save();
  return entry.ParseColor();
}
