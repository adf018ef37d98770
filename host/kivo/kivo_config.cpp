// The stand-in loader's configuration service, "KivoConfig": one INI file
// per configuration name in the configuration directory, read with inih and
// written whole to a temporary file that then replaces the old one.
#include "kivo_config.h"

#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <deque>
#include <string>

#include "kivo_stub.h"

namespace {

struct Value {
  std::string key;
  std::string text;
};

struct Section {
  std::string name;
  // A deque keeps every text where it is while others are added, so a text
  // that ReadValue answered stays valid until its own value is written.
  std::deque<Value> values;
};

struct Store {
  std::deque<Section> sections;

  Value* Find(const char* section, const char* key) {
    for (Section& s : sections) {
      if (s.name != section) continue;
      for (Value& v : s.values) {
        if (v.key == key) return &v;
      }
    }
    return nullptr;
  }

  void Set(const char* section, const char* key, const char* text) {
    if (Value* v = Find(section, key)) {
      v->text = text;
      return;
    }
    Section* target = nullptr;
    for (Section& s : sections) {
      if (s.name == section) target = &s;
    }
    if (target == nullptr) target = &sections.emplace_back(Section{section, {}});
    target->values.push_back({key, text});
  }
};

struct Record {
  std::string operation, name, section, key, value;
  KivoStubConfigCall call;
};

std::string configDirectory;
bool haveConfigDirectory = false;
std::deque<Store> stores;
std::deque<Record> records;

void Note(const char* operation, void* store, const char* name, const char* section,
          const char* key, const char* value, bool result) {
  Record& r = records.emplace_back();
  r.operation = operation;
  r.name = name != nullptr ? name : "";
  r.section = section != nullptr ? section : "";
  r.key = key != nullptr ? key : "";
  r.value = value != nullptr ? value : "";
  r.call = {r.operation.c_str(), store,           r.name.c_str(), r.section.c_str(),
            r.key.c_str(),       r.value.c_str(), result};
}

// The file of a configuration; false when there is no directory or the name
// is no plain file name.
bool PathOf(const char* name, std::string& path) {
  if (!haveConfigDirectory || name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
    return false;
  path = configDirectory + "/" + name + ".ini";
  return true;
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// Whether the file can hold the value so that it reads back under the same
// names without disturbing the lines around it.
bool Storable(const char* section, const char* key, const char* text) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(text)) return false;
  if (strchr(section, ']') != nullptr) return false;
  if (strpbrk(key, "=:") != nullptr || key[0] == '[' || key[0] == ';' || key[0] == '#')
    return false;
  return true;
}

int OnValue(void* user, const char* section, const char* key, const char* text) {
  static_cast<Store*>(user)->Set(section, key, text);
  return 1;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class Service final : public KivoConfig {
public:
  void* CreateStore() override {
    Store* store = &stores.emplace_back();
    Note("CreateStore", store, nullptr, nullptr, nullptr, nullptr, true);
    return store;
  }

  // A missing file is an empty configuration. The file is read as its
  // writer meant it: every line on its own, a ';' inside a value part of it.
  bool LoadStore(void* handle, const char* name) override {
    auto* store = static_cast<Store*>(handle);
    std::string path;
    bool ok = store != nullptr && PathOf(name, path);
    if (ok) {
      store->sections.clear();
      ini_allow_multiline = false;
      ini_allow_inline_comments = false;
      ini_use_stack = false;
      ini_allow_realloc = true;
      ini_max_line = 1 << 16;
      FILE* file = fopen(path.c_str(), "r");
      if (file != nullptr) {
        ok = ini_parse_file(file, OnValue, store) == 0;
        fclose(file);
      }
    }
    Note("LoadStore", handle, name, nullptr, nullptr, nullptr, ok);
    return ok;
  }

  bool SaveStore(void* handle, const char* name) override {
    auto* store = static_cast<Store*>(handle);
    std::string path;
    bool ok = store != nullptr && PathOf(name, path) && Save(*store, path);
    Note("SaveStore", handle, name, nullptr, nullptr, nullptr, ok);
    return ok;
  }

  const char* ReadValue(void* handle, const char* section, const char* key) override {
    auto* store = static_cast<Store*>(handle);
    Value* v = store != nullptr && section != nullptr && key != nullptr ? store->Find(section, key)
                                                                        : nullptr;
    const char* text = v != nullptr ? v->text.c_str() : "";
    Note("ReadValue", handle, nullptr, section, key, text, true);
    return text;
  }

  // A value the file could not hold as it is is not taken.
  void WriteValue(void* handle, const char* section, const char* key, const char* value) override {
    auto* store = static_cast<Store*>(handle);
    bool ok = store != nullptr && section != nullptr && key != nullptr && value != nullptr &&
              Storable(section, key, value);
    if (ok) store->Set(section, key, value);
    Note("WriteValue", handle, nullptr, section, key, value, ok);
  }

private:
  // Values before any section heading, the "" section, come first.
  static std::string Format(const Store& store) {
    std::string text;
    for (int pass = 0; pass < 2; ++pass) {
      for (const Section& s : store.sections) {
        if (s.name.empty() != (pass == 0)) continue;
        if (!s.name.empty()) text += (text.empty() ? "[" : "\n[") + s.name + "]\n";
        for (const Value& v : s.values)
          text += v.key + " = " + v.text + "\n";
      }
    }
    return text;
  }

  static bool Save(const Store& store, const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // mkstemp makes the file for its owner alone; the player's file is not.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, Format(store)) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
  }
};

Service service;

} // namespace

KivoConfig* KivoStubConfigService() { return &service; }

void KivoStubForgetConfigCalls() { records.clear(); }

extern "C" {

__attribute__((visibility("default"))) void KivoStub_SetConfigDirectory(const char* directory) {
  haveConfigDirectory = directory != nullptr;
  configDirectory = haveConfigDirectory ? directory : "";
}

__attribute__((visibility("default"))) size_t KivoStub_ConfigCallCount() { return records.size(); }

__attribute__((visibility("default"))) const KivoStubConfigCall* KivoStub_ConfigCall(size_t index) {
  return index < records.size() ? &records[index].call : nullptr;
}
}
