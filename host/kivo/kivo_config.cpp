// The stand-in loader's configuration service, "KivoConfig": one INI file
// per configuration name in the configuration directory, written with
// SimpleIni, which keeps the player's comments and the order of the
// sections and keys, and read as SimpleIni reads it. A load builds one
// index of the names as it reads; SimpleIni reads the file only for a save.
// A save writes the whole file to a locked temporary file that then
// replaces the old one; a file that SimpleIni cannot read whole is moved
// aside, never written over.
#include "kivo_config.h"

// Texts are bytes, kept as they are; Debian's header holds the templates
// behind SI_IMPLEMENTATION.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ini_dialect.h"
#include "kivo_stub.h"
#include "name_index.h"
#include "shell/locked_temp_file.h"

namespace {

using Ini = CSimpleIniCaseA;

// A configuration: the file as it was read, and one index of every value,
// the file's and those written since. A save has SimpleIni read the file
// anew and take the writes in the order they came, so that the player's
// comments and the order of sections and keys stay.
struct Store final : IniValues {
  std::string file;
  // The file's values, each ended by a NUL. Its room is reserved for the
  // whole file, which holds them all, so it never moves.
  std::string fileValues;
  // Names and texts given by writes. An answered text stays valid until the
  // configuration is loaded again.
  std::deque<std::string> writtenTexts;
  NameIndex values;
  // Names written since the load, in the order of their first write, as
  // NUL-ended texts of writtenTexts.
  std::vector<ConfigName> writes;
  // Comments of the file that SimpleIni does not keep: written at its end.
  std::string looseComments;
  bool byteOrderMark = false;
  bool fileComment = false;
  // The file could neither be read nor moved aside: no save replaces it.
  bool keepFile = false;

  void Clear() {
    file.clear();
    fileValues.clear();
    writtenTexts.clear();
    values.Clear();
    writes.clear();
    looseComments.clear();
    byteOrderMark = false;
    fileComment = false;
    keepFile = false;
  }

  // Before the reading: room for the file's values, and for as many names
  // as it has lines, so that the index is never built anew as it grows.
  void Prepare() {
    fileValues.reserve(file.size() + 1);
    values.Reserve(static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) + 1);
  }

  bool Known(std::string_view section, std::string_view key) override {
    values.Settle();
    return values.Find({section, key}) != nullptr;
  }

  void Take(std::string_view section, std::string_view key, std::string_view value) override {
    const char* text = fileValues.data() + fileValues.size();
    fileValues.append(value).push_back('\0');
    values.Put({section, key}, text);
  }

  std::string_view Keep(const char* text) { return writtenTexts.emplace_back(text); }

  void Set(const char* section, const char* key, const char* value) {
    const char* text = Keep(value).data();
    NameIndex::Entry* found = values.Find({section, key});
    if (found != nullptr && found->written) {
      found->text = text;
      return;
    }
    // SimpleIni takes the names as NUL-ended texts.
    const ConfigName kept{Keep(section), Keep(key)};
    writes.push_back(kept);
    if (found != nullptr) {
      found->text = text;
      found->written = true;
    } else {
      bool added = false;
      values.Add(kept, text, true, added);
    }
  }

  const char* Find(const char* section, const char* key) const {
    const NameIndex::Entry* found = values.Find({section, key});
    return found != nullptr ? found->text : nullptr;
  }

  // In the order of the names.
  template <class Visit> void EachValue(Visit visit) const {
    std::vector<const NameIndex::Entry*> sorted;
    sorted.reserve(values.Entries().size());
    for (const NameIndex::Entry& entry : values.Entries())
      sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
      return std::tie(a->name.section, a->name.key) < std::tie(b->name.section, b->name.key);
    });
    for (const NameIndex::Entry* entry : sorted)
      visit(std::string(entry->name.section).c_str(), std::string(entry->name.key).c_str(),
            entry->text);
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
// A file that keeps changing while it is loaded is left alone after this
// many readings.
constexpr int kLoadAttempts = 8;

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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Reading { kRead, kMissing, kFailed, kNotRegular };

// The whole file, and what it is. O_NONBLOCK: a FIFO at the path must not
// hang the start; it is no regular file and is not read. errno on failure.
Reading ReadFile(const std::string& path, std::string& text, struct stat& st) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? Reading::kMissing : Reading::kFailed;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return Reading::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Reading::kNotRegular;
  }
  // The size it has now, in one read, and whatever it grew by since.
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  ssize_t n = 0;
  for (;;) {
    if (done == text.size()) text.resize(done + (1 << 16));
    n = read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int error = errno;
  close(fd);
  text.resize(done);
  errno = error;
  return n == 0 ? Reading::kRead : Reading::kFailed;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC; // a file that takes no byte: its device is full
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What a symbolic link at `path` names, or "" when `path` is none.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

enum class Aside { kMoved, kChanged, kFailed };

// Moves the file that was read, `read`, to the first free name of
// PATH.unreadable, PATH.unreadable.2, ...: an earlier one is never written
// over. kChanged when PATH names another file by now, which stays.
Aside MoveAside(const std::string& path, const struct stat& read, std::string& aside) {
  for (int n = 1; n < 1000; ++n) {
    aside = path + ".unreadable";
    if (n > 1) aside.append(".").append(std::to_string(n));
    if (link(path.c_str(), aside.c_str()) == 0) {
      struct stat linked, named;
      if (lstat(aside.c_str(), &linked) != 0 || !SameFile(linked, read)) {
        unlink(aside.c_str());
        return Aside::kChanged;
      }
      // A file renamed into place since is not the one read; the one read
      // lives on beside it. Should the unlink fail, the save's rename
      // replaces only the old name.
      if (lstat(path.c_str(), &named) == 0 && SameFile(named, read)) unlink(path.c_str());
      return Aside::kMoved;
    }
    if (errno != EEXIST) return Aside::kFailed;
  }
  return Aside::kFailed;
}

enum class Loaded { kYes, kNo, kAgain };

// One reading of the file into the store, or keeps the player's file from
// the next save: moved aside when SimpleIni cannot read it whole, left in
// place when it cannot even be moved or is no regular file. The reasons go
// to standard error. kAgain when the path named another file meanwhile.
Loaded LoadOnce(Store& store, const std::string& path) {
  store.Clear();
  struct stat st {};
  switch (ReadFile(path, store.file, st)) {
  case Reading::kMissing:
    return Loaded::kYes;
  case Reading::kFailed:
    fprintf(stderr, "KivoConfig: %s: cannot read it (%s); it will not be saved over\n",
            path.c_str(), strerror(errno));
    store.Clear();
    store.keepFile = true;
    return Loaded::kNo;
  case Reading::kNotRegular:
    fprintf(stderr,
            "KivoConfig: %s: cannot read it (not a regular file); it will not be saved over\n",
            path.c_str());
    store.keepFile = true;
    return Loaded::kNo;
  case Reading::kRead:
    break;
  }
  store.Prepare();
  IniReading reading = ReadIni(store.file, store);
  store.values.Settle();
  if (reading.problem.empty()) {
    const std::string& text = store.file;
    store.looseComments = std::move(reading.looseComments);
    store.byteOrderMark = text.starts_with("\xEF\xBB\xBF");
    const size_t start = store.byteOrderMark ? 3 : 0;
    store.fileComment = text.size() > start && (text[start] == ';' || text[start] == '#');
    return Loaded::kYes;
  }
  store.Clear();
  // The player's file behind a link is neither moved nor saved over.
  if (const std::string target = LinkTarget(path); !target.empty()) {
    fprintf(stderr,
            "KivoConfig: %s: a symbolic link to %s, which cannot be read whole (%s); it will "
            "not be saved over\n",
            path.c_str(), target.c_str(), reading.problem.c_str());
    store.keepFile = true;
    return Loaded::kNo;
  }
  std::string aside;
  switch (MoveAside(path, st, aside)) {
  case Aside::kChanged:
    return Loaded::kAgain;
  case Aside::kMoved:
    fprintf(stderr,
            "KivoConfig: %s: %s; moved it to %s, and the configuration starts from its "
            "defaults\n",
            path.c_str(), reading.problem.c_str(), aside.c_str());
    // Nothing at the path now (or, should the unlink have failed, still the
    // file read), unless another file was renamed into place since.
    struct stat now;
    return lstat(path.c_str(), &now) == 0 && !SameFile(now, st) ? Loaded::kAgain : Loaded::kNo;
  case Aside::kFailed:
    fprintf(stderr,
            "KivoConfig: %s: %s, and it cannot be moved aside (%s); it will not be saved over\n",
            path.c_str(), reading.problem.c_str(), strerror(errno));
    store.keepFile = true;
    return Loaded::kNo;
  }
  return Loaded::kNo;
}

bool Load(Store& store, const std::string& path) {
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    if (Loaded loaded = LoadOnce(store, path); loaded != Loaded::kAgain)
      return loaded == Loaded::kYes;
  }
  store.Clear();
  store.keepFile = true;
  fprintf(stderr, "KivoConfig: %s: it keeps changing while it is read; it will not be saved over\n",
          path.c_str());
  return false;
}

// Whether `size` bytes fit under the process's file size limit; a write
// past it would raise SIGXFSZ, which ends the process by default.
bool WithinSizeLimit(size_t size) {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// The text that a save writes.
bool SavedText(const Store& store, std::string& text) {
  Ini ini{true, false, false};
  if (!store.file.empty() && ini.LoadData(store.file) < 0) return false;
  for (const ConfigName& name : store.writes) {
    if (ini.SetValue(name.section.data(), name.key.data(), store.values.Find(name)->text) < 0)
      return false;
  }
  if (ini.Save(text, store.byteOrderMark) < 0) return false;
  // Without a comment of its own, a file that opens with the comment of its
  // first heading or key would read back with that as its own comment.
  const size_t start = store.byteOrderMark ? 3 : 0;
  if (!store.fileComment && text.size() > start && (text[start] == ';' || text[start] == '#'))
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(start), '\n');
  if (!store.looseComments.empty()) text.append("\n").append(store.looseComments);
  return true;
}

// One line on standard error for a save that failed, with the reason; the
// file stays as it was.
bool SaveFailed(const std::string& path, const std::string& why) {
  fprintf(stderr, "KivoConfig: %s: cannot save it (%s); the file stays as it was\n", path.c_str(),
          why.c_str());
  return false;
}

// A save through a symbolic link replaces the file it leads to, beside that
// file, and keeps the link.
bool Save(const Store& store, const std::string& path) {
  if (store.keepFile) return SaveFailed(path, "it was not read, as said when it was loaded");
  std::string text;
  if (!SavedText(store, text)) return SaveFailed(path, "SimpleIni cannot write it");
  if (!WithinSizeLimit(text.size())) {
    errno = EFBIG;
    return SaveFailed(path, strerror(EFBIG));
  }
  std::string file = path;
  if (const std::string target = LinkTarget(path); !target.empty()) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
      return SaveFailed(path, "a symbolic link to " + target + ": " + strerror(errno));
    file = resolved;
  }
  std::string temporary;
  int fd = sonarch::CreateLockedTempFile(file.c_str(), temporary);
  if (fd < 0) return SaveFailed(path, strerror(errno));
  // The lock belongs to the open file description: this second descriptor
  // holds it past the close that reports the write's errors, until the
  // rename, so no clean-up takes the file in between.
  int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int error = 0;
  if (lock < 0 || !WriteAll(fd, text) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  if (lock >= 0) close(lock);
  return error == 0 || SaveFailed(path, strerror(error));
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
              Storable(section, key, value);
    if (ok) store->Set(section, key, value);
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
