// The configuration service's one index of values by section and key name:
// a table of open addressing over entries kept in the order they came, so
// that building it for a large file costs about one cache miss a key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct ConfigName {
  std::string_view section, key;
  bool operator==(const ConfigName&) const = default;
};

class NameIndex {
public:
  struct Entry {
    ConfigName name;
    const char* text;
    bool written;
    uint64_t hash;
  };

  // Room for `names` entries before the table grows.
  void Reserve(size_t names);
  void Clear();

  // A value of the file: a new entry, or the new text of the entry of the
  // same names. It goes in a few calls later, once its slot has been
  // fetched from memory while those before it went in; Settle puts in all.
  void Put(const ConfigName& name, const char* text);
  void Settle();

  // The entry of `name`; a new one holding `text` when there was none, which
  // `added` tells. Entries stay in place until the next Add or Settle.
  Entry& Add(const ConfigName& name, const char* text, bool written, bool& added);
  // After Settle.
  Entry* Find(const ConfigName& name);
  const Entry* Find(const ConfigName& name) const;

  const std::vector<Entry>& Entries() const { return entries_; }

private:
  static uint64_t Hash(const ConfigName& name);
  // The slot of `name`, or of the first empty one where it would go.
  size_t Slot(const ConfigName& name, uint64_t hash) const;
  void Rebuild(size_t slots);

  Entry& Add(const ConfigName& name, uint64_t hash, const char* text, bool written, bool& added);

  // How many values Put keeps back: enough fetches under way to hide the
  // time each takes.
  static constexpr size_t kAhead = 16;
  struct Pending {
    ConfigName name;
    const char* text;
    uint64_t hash;
  };
  Pending pending_[kAhead];
  size_t pendingStart_ = 0, pendingCount_ = 0;

  std::vector<Entry> entries_;
  // 0 for an empty slot, else the entry's position + 1 in the low half and
  // the upper half of its hash in the high half, which most mismatches
  // fail on without a visit to the entry.
  std::vector<uint64_t> slots_;
};
