// libFuzzer target: arbitrary texts as a colour setting's value and as an
// identity record's texts. Neither may crash or trip a sanitizer, and both
// keep their own rules on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kit/config.h"
#include "kit/mod_info.h"

namespace {

// A service that keeps nothing: the entry's setters write to it.
class NullService final : public KivoConfig {
public:
  void* CreateStore() override { return this; }
  bool LoadStore(void*, const char*) override { return true; }
  bool SaveStore(void*, const char*) override { return true; }
  const char* ReadValue(void*, const char*, const char*) override { return ""; }
  void WriteValue(void*, const char*, const char*, const char*) override {}
};

// A configuration on that service (there is no loader to find one).
Config& FuzzConfig() {
  static NullService service;
  static Config config("fuzz");
  config.inited = true;
  config.store = &service;
  config.handle = &service;
  return config;
}

void FuzzColour(const std::string& text) {
  ConfigEntry entry{};
  entry.parent = &FuzzConfig();
  entry.SetString(text.c_str());
  if (entry.value[sizeof entry.value - 1] != '\0') abort();
  rgba_t colour = entry.ParseColor();
  uint32_t packed = uint32_t{colour.r} | uint32_t{colour.g} << 8 | uint32_t{colour.b} << 16 |
                    uint32_t{colour.a} << 24;
  // The colour found, or the integer value as it was; the same again.
  if (static_cast<int>(packed) != entry.intValue) abort();
  rgba_t again = entry.ParseColor();
  if (memcmp(&again, &colour, sizeof colour) != 0) abort();

  // strncpy's rule: the value's first bytes, then NUL bytes to the end.
  char buf[8];
  entry.GetString(buf, sizeof buf);
  size_t length = strnlen(entry.value, sizeof buf);
  if (memcmp(buf, entry.value, length) != 0) abort();
  for (size_t i = length; i < sizeof buf; ++i) {
    if (buf[i] != '\0') abort();
  }
}

void FuzzIdentity(const std::string& text) {
  alignas(ModInfo) unsigned char storage[sizeof(ModInfo)] = {};
  auto* info = new (storage) ModInfo(text.c_str(), text.c_str(), text.c_str(), text.c_str());
  if (info->id[47] != '\0' || info->name[47] != '\0' || info->version[23] != '\0' ||
      info->author[47] != '\0')
    abort();
  for (const char* c = info->id; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The texts end at the first NUL byte, as they would in C.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  FuzzColour(text);
  FuzzIdentity(text);
  return 0;
}
