// libFuzzer target: arbitrary bytes as a player's configuration file. The
// stand-in loader's service loads it for a Config, which binds and gets the
// settings named in it and in its raw lines; then the
// configuration is saved and loaded again. Nothing may crash or trip a
// sanitizer; every value the service took reads back identical, no value
// appears that nobody wrote, every comment line of a file stays, a file it
// cannot read whole is moved aside unchanged, a file it reads it reads as
// SimpleIni does, and a second save changes no line but blank ones.
// As the service builds it: texts are bytes.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/config.h"
#include "kivo_config.h"
#include "kivo_stub.h"

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Names the broken rule when an artifact is run again.
#define CHECK(condition)                                                                           \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      fprintf(stderr, "config_file_fuzz: broken: %s\n", #condition);                               \
      abort();                                                                                     \
    }                                                                                              \
  } while (false)

const std::string& Directory();

void RemoveFiles() {
  if (DIR* d = opendir(Directory().c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') unlink((Directory() + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
}

// One per process, gone when it ends; its name outlives the static
// destructors, which run before the exit handler.
const std::string& Directory() {
  static const std::string* dir = [] {
    mkdir(FUZZ_WORK_DIR, 0755);
    auto* d = new std::string(std::string(FUZZ_WORK_DIR) + "/" + std::to_string(getpid()));
    mkdir(d->c_str(), 0755);
    atexit([] {
      RemoveFiles();
      rmdir(Directory().c_str());
    });
    return d;
  }();
  return *dir;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return static_cast<bool>(in);
}

Values Held(void* store) {
  Values values;
  KivoStub_VisitConfigValues(
      store,
      [](void* context, const char* section, const char* key, const char* value) {
        (*static_cast<Values*>(context))[{section, key}] = value;
      },
      &values);
  return values;
}

// The text without its blank lines, which SimpleIni lays out anew, and
// with its byte order mark on a line of its own.
std::string WithoutBlankLines(const std::string& text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  std::string lines = text.starts_with(kMark) ? std::string(kMark) + "\n" : "";
  std::istringstream in(text.substr(lines.empty() ? 0 : kMark.size()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.append(line).push_back('\n');
  }
  return lines;
}

// The lines of a text as SimpleIni takes them, blanks before them and
// blank lines left out, and a byte order mark before the first.
std::set<std::string> Lines(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::set<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    size_t first = text.find_first_not_of(" \t", start);
    if (first < end) lines.insert(text.substr(first, end - first));
    start = end + 1;
  }
  return lines;
}

// The result of the last recorded call of `operation`.
bool LastResult(const char* operation) {
  for (size_t i = KivoStub_ConfigCallCount(); i-- > 0;) {
    const KivoStubConfigCall* c = KivoStub_ConfigCall(i);
    if (strcmp(c->operation, operation) == 0) return c->result;
  }
  abort();
}

// What the store should hold: the values loaded, then every write taken.
void ApplyWrites(Values& values) {
  for (size_t i = 0; i < KivoStub_ConfigCallCount(); ++i) {
    const KivoStubConfigCall* c = KivoStub_ConfigCall(i);
    if (strcmp(c->operation, "WriteValue") == 0 && c->result)
      values[{c->section, c->key}] = c->value;
  }
}

// Two stores for all inputs: one to load the player's file into, one to
// load the saved file again. Loading clears a store.
Config& FuzzConfig(void* handle) {
  static Config config("fuzz"); // finds no loader here: not inited
  config.inited = false;
  config.changed = false;
  config.store = KivoStubConfigService();
  config.handle = handle;
  config.Init();
  return config;
}

void Settle(ConfigEntry* entry) {
  delete entry;
  Config::pLastEntry = nullptr;
}

// Binds and gets a setting; where its stored value is there and fits an
// entry's fields, the entry holds it.
struct Setting {
  std::string section, key, defaultText;
};

void Use(Config& config, const Setting& setting, const std::string& stored) {
  const std::string &section = setting.section, &key = setting.key;
  const char *s = section.c_str(), *k = key.c_str();
  const std::string got = config.GetString(k, setting.defaultText.c_str(), s);
  CHECK(got == (stored.empty() ? setting.defaultText : stored));
  ConfigEntry* entry = config.Bind(k, "bound", s);
  CHECK(entry != nullptr);
  if (!stored.empty() && section.size() < 64 && key.size() < 64)
    CHECK(strncmp(entry->value, stored.c_str(), sizeof entry->value - 1) == 0);
  Settle(entry);
  config.GetInt(k, 7, s);
  config.GetFloat(k, 0.5f, s);
  config.GetBool(k, true, s);
  config.GetColor(k, {1, 2, 3, 4}, s);
  Settle(config.Bind(k, rgba_t{5, 6, 7, 8}, s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* first = KivoStubConfigService()->CreateStore();
  static void* second = KivoStubConfigService()->CreateStore();
  KivoStub_SetConfigDirectory(Directory().c_str());
  RemoveFiles();
  const std::string player(reinterpret_cast<const char*>(data), size);
  const std::string path = Directory() + "/fuzz.ini";
  std::ofstream(path, std::ios::binary) << player;

  KivoStubForgetConfigCalls();
  Config& config = FuzzConfig(first);
  Values expected = Held(first);
  std::string text;
  const bool readable = LastResult("LoadStore");
  if (!readable) {
    CHECK(expected.empty() && !ReadFile(path, text));
    CHECK(ReadFile(path + ".unreadable", text) && text == player);
  } else {
    CSimpleIniCaseA ini(true, false, false);
    CHECK(ini.LoadData(player) >= 0);
    Values simple;
    CSimpleIniCaseA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
      for (const auto& [key, value] : *ini.GetSection(section.pItem))
        simple[{section.pItem, key.pItem}] = value;
    }
    CHECK(simple == expected);
  }

  // Settings under the names the file holds; under names made of its
  // values, with its names as defaults; and under the input's first raw
  // lines, blanks and all: any text may reach the service.
  std::vector<Setting> settings;
  for (const auto& [name, value] : expected) {
    if (settings.size() == 8) break;
    settings.push_back({name.first, name.second, "default"});
    settings.push_back({name.second, value, name.first});
  }
  std::vector<std::string> lines;
  std::istringstream raw(player);
  for (std::string line; lines.size() < 6 && std::getline(raw, line);)
    lines.push_back(line.c_str());
  for (size_t i = 0; i + 3 <= lines.size(); i += 3)
    settings.push_back({lines[i], lines[i + 1], lines[i + 2]});
  for (const Setting& s : settings) {
    KivoStubForgetConfigCalls();
    std::string stored = config.store->ReadValue(config.handle, s.section.c_str(), s.key.c_str());
    Use(config, s, stored);
    ApplyWrites(expected);
  }
  KivoStubForgetConfigCalls();
  CHECK(config.store->SaveStore(config.handle, "fuzz"));
  std::string saved;
  CHECK(ReadFile(path, saved));
  if (readable) {
    const std::set<std::string> savedLines = Lines(saved);
    for (const std::string& line : Lines(player)) {
      if (line[0] == ';' || line[0] == '#') CHECK(savedLines.count(line) == 1);
    }
  }

  KivoStubForgetConfigCalls();
  Config& again = FuzzConfig(second);
  CHECK(LastResult("LoadStore"));
  CHECK(Held(second) == expected);
  CHECK(again.store->SaveStore(again.handle, "fuzz"));
  CHECK(ReadFile(path, text) && WithoutBlankLines(text) == WithoutBlankLines(saved));
  return 0;
}
