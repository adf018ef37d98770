// The stand-in loader's configuration service, "KivoConfig": one INI file
// per configuration name in the configuration directory, read and written
// with SimpleIni, which keeps the player's comments and the order of the
// sections and keys. A save writes the whole file to a locked temporary
// file that then replaces the old one; a file that SimpleIni cannot read
// whole is moved aside, never written over.
#include "kivo_config.h"

// Texts are bytes, kept as they are; Debian's header holds the templates
// behind SI_IMPLEMENTATION.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <deque>
#include <string>
#include <unordered_map>

#include "ini_dialect.h"
#include "kivo_stub.h"
#include "shell/locked_temp_file.h"

namespace {

using Ini = CSimpleIniCaseA;

struct Store {
  // UTF-8 (a byte order mark is written when the file had one); names
  // are exact; a key holds one value; no multi-line values.
  Ini ini{true, false, false};
  // Section, NUL, key: the text that ini holds. SimpleIni keeps every text
  // it was given until it is reset, so an answered text stays valid until
  // the configuration is loaded again.
  std::unordered_map<std::string, const char*> texts;
  // Comments of the file that SimpleIni does not keep: written at its end.
  std::string looseComments;
  bool byteOrderMark = false;
  bool fileComment = false;
  // The file could neither be read nor moved aside: no save replaces it.
  bool keepFile = false;

  static std::string Name(const char* section, const char* key) {
    std::string name(section);
    name.push_back('\0');
    return name.append(key);
  }

  void Clear() {
    ini.Reset();
    texts.clear();
    looseComments.clear();
    byteOrderMark = false;
    fileComment = false;
    keepFile = false;
  }

  bool Set(const char* section, const char* key, const char* value) {
    if (ini.SetValue(section, key, value) < 0) return false;
    texts[Name(section, key)] = ini.GetValue(section, key);
    return true;
  }

  const char* Find(const char* section, const char* key) const {
    auto found = texts.find(Name(section, key));
    return found != texts.end() ? found->second : nullptr;
  }

  template <class Visit> void EachValue(Visit visit) const {
    Ini::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const Ini::Entry& section : sections) {
      for (const auto& [key, value] : *ini.GetSection(section.pItem))
        visit(section.pItem, key.pItem, value);
    }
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

// The whole file; a missing file is empty. errno on failure.
bool ReadFile(const std::string& path, std::string& text) {
  text.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  int error = errno;
  close(fd);
  errno = error;
  return n == 0;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves the file to the first free name of PATH.unreadable,
// PATH.unreadable.2, ...: an earlier one is never written over.
bool MoveAside(const std::string& path, std::string& aside) {
  for (int n = 1; n < 1000; ++n) {
    aside = path + ".unreadable";
    if (n > 1) aside.append(".").append(std::to_string(n));
    if (link(path.c_str(), aside.c_str()) == 0) {
      // Should the unlink fail, the save's rename replaces only the old name.
      unlink(path.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Takes the file into the store, or keeps the player's file from the next
// save: moved aside when SimpleIni cannot read it whole, left in place when
// it cannot even be moved. The reasons go to standard error.
bool Load(Store& store, const std::string& path) {
  std::string text;
  if (!ReadFile(path, text)) {
    fprintf(stderr, "KivoConfig: %s: cannot read it (%s); it will not be saved over\n",
            path.c_str(), strerror(errno));
    store.keepFile = true;
    return false;
  }
  IniReading reading = ReadIni(text);
  if (reading.problem.empty() && store.ini.LoadData(text) >= 0) {
    store.EachValue([&store](const char* section, const char* key, const char* value) {
      store.texts[Store::Name(section, key)] = value;
    });
    store.looseComments = std::move(reading.looseComments);
    store.byteOrderMark = text.starts_with("\xEF\xBB\xBF");
    const size_t start = store.byteOrderMark ? 3 : 0;
    store.fileComment = text.size() > start && (text[start] == ';' || text[start] == '#');
    return true;
  }
  store.Clear();
  std::string aside;
  if (MoveAside(path, aside)) {
    fprintf(stderr,
            "KivoConfig: %s: %s; moved it to %s, and the configuration starts from its "
            "defaults\n",
            path.c_str(), reading.problem.empty() ? "cannot parse it" : reading.problem.c_str(),
            aside.c_str());
  } else {
    fprintf(stderr,
            "KivoConfig: %s: %s, and it cannot be moved aside (%s); it will not be saved over\n",
            path.c_str(), reading.problem.empty() ? "cannot parse it" : reading.problem.c_str(),
            strerror(errno));
    store.keepFile = true;
  }
  return false;
}

bool Save(const Store& store, const std::string& path) {
  std::string text;
  if (store.keepFile || store.ini.Save(text, store.byteOrderMark) < 0) return false;
  // Without a comment of its own, a file that opens with the comment of its
  // first heading or key would read back with that as its own comment.
  const size_t start = store.byteOrderMark ? 3 : 0;
  if (!store.fileComment && text.size() > start && (text[start] == ';' || text[start] == '#'))
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(start), '\n');
  if (!store.looseComments.empty()) text.append("\n").append(store.looseComments);
  std::string temporary;
  int fd = sonarch::CreateLockedTempFile(path.c_str(), temporary);
  if (fd < 0) return false;
  // The lock belongs to the open file description: this second descriptor
  // holds it past the close that reports the write's errors, until the
  // rename, so no clean-up takes the file in between.
  int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  bool ok = lock >= 0 && WriteAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  if (lock >= 0) close(lock);
  return ok;
}

class Service final : public KivoConfig {
public:
  void* CreateStore() override {
    Store* store = &stores.emplace_back();
    Note("CreateStore", store, nullptr, nullptr, nullptr, nullptr, true);
    return store;
  }

  // A missing file is an empty configuration. What a save killed half way
  // left beside the file goes first.
  bool LoadStore(void* handle, const char* name) override {
    auto* store = static_cast<Store*>(handle);
    std::string path;
    bool ok = store != nullptr && PathOf(name, path);
    if (ok) {
      sonarch::RemoveStaleTempFiles({path.c_str()});
      store->Clear();
      ok = Load(*store, path);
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
    const char* text = store != nullptr && section != nullptr && key != nullptr
                           ? store->Find(section, key)
                           : nullptr;
    if (text == nullptr) text = "";
    Note("ReadValue", handle, nullptr, section, key, text, true);
    return text;
  }

  // A value the file could not hold as it is is not taken.
  void WriteValue(void* handle, const char* section, const char* key, const char* value) override {
    auto* store = static_cast<Store*>(handle);
    bool ok = store != nullptr && section != nullptr && key != nullptr && value != nullptr &&
              Storable(section, key, value) && store->Set(section, key, value);
    Note("WriteValue", handle, nullptr, section, key, value, ok);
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

__attribute__((visibility("default"))) void
KivoStub_VisitConfigValues(void* store, KivoStubConfigVisitor visit, void* context) {
  if (store == nullptr) return;
  static_cast<Store*>(store)->EachValue(
      [&](const char* section, const char* key, const char* value) {
        visit(context, section, key, value);
      });
}
}
