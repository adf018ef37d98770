/*
 * Maps section and key pairs to entries by linear probing, with the table in slots_ and the values
 * in entries_. Values from Put wait in a ring of kAhead and reach the table through the private
 * Add, either when the ring is full or on Settle. Find looks only at the table, so queued values
 * stay invisible to it until then. Names and texts are held as views and pointers, so their memory
 * must outlive the index's use of them.
 */
#include "name_index.h"

#include <functional>

namespace {

constexpr size_t kMinSlots = 16;

uint64_t Tag(uint64_t hash) { return hash & 0xFFFFFFFF00000000u; }

} // namespace

uint64_t NameIndex::Hash(const ConfigName& name) {
  const uint64_t section = std::hash<std::string_view>{}(name.section);
  const uint64_t key = std::hash<std::string_view>{}(name.key);
  // Mixed so that a section and key that trade places differ.
  uint64_t x = key ^ (section * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9u;
  return x ^ (x >> 32);
}

void NameIndex::Reserve(size_t names) {
  entries_.reserve(names);
  size_t slots = kMinSlots;
  // Keeps the table at most half full and its size a power of two, as the masks require: 100 names
  // give 256 slots, since 128 is below 200.
  while (slots < 2 * names)
    slots *= 2;
  if (slots > slots_.size()) Rebuild(slots);
}

void NameIndex::Clear() {
  pendingStart_ = pendingCount_ = 0;
  entries_.clear();
  slots_.clear();
}

// Needs a non-empty table with a free slot, or the probe for an absent name would never end.
size_t NameIndex::Slot(const ConfigName& name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if (Tag(slot) == Tag(hash)) {
      const Entry& entry = entries_[static_cast<uint32_t>(slot) - 1];
      if (entry.hash == hash && entry.name == name) return i;
    }
  }
}

void NameIndex::Rebuild(size_t slots) {
  slots_.assign(slots, 0);
  const size_t mask = slots - 1;
  // Entries have distinct names, so finding a free slot is enough and no names are compared.
  for (size_t n = 0; n < entries_.size(); ++n) {
    size_t i = static_cast<size_t>(entries_[n].hash) & mask;
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = Tag(entries_[n].hash) | (n + 1);
  }
}

NameIndex::Entry& NameIndex::Add(const ConfigName& name, const char* text, bool written,
                                 bool& added) {
  // Queued values go in first; settled later, they would overwrite the text of this entry.
  Settle();
  return Add(name, Hash(name), text, written, added);
}

NameIndex::Entry& NameIndex::Add(const ConfigName& name, uint64_t hash, const char* text,
                                 bool written, bool& added) {
  // At most half full: probes stay short.
  if (2 * (entries_.size() + 1) > slots_.size())
    Rebuild(slots_.empty() ? kMinSlots : 2 * slots_.size());
  // Looked up only after any growth, because Rebuild moves the slots. With 16 slots, the ninth
  // entry doubles the table (18 > 16).
  const size_t i = Slot(name, hash);
  added = slots_[i] == 0;
  if (!added) return entries_[static_cast<uint32_t>(slots_[i]) - 1];
  entries_.push_back({name, text, written, hash});
  slots_[i] = Tag(hash) | entries_.size();
  return entries_.back();
}

void NameIndex::Put(const ConfigName& name, const char* text) {
  if (pendingCount_ == kAhead) {
    const Pending& first = pending_[pendingStart_];
    bool added = false;
    Entry& entry = Add(first.name, first.hash, first.text, false, added);
    // For a repeated name the last text wins, while the entry keeps its place.
    if (!added) entry.text = first.text;
    pendingStart_ = (pendingStart_ + 1) % kAhead;
    --pendingCount_;
  }
  const uint64_t hash = Hash(name);
  // Only a hint: if the table grows before this value goes in, Add still probes the new one
  // correctly.
  if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
  pending_[(pendingStart_ + pendingCount_) % kAhead] = {name, text, hash};
  ++pendingCount_;
}

void NameIndex::Settle() {
  for (; pendingCount_ > 0; --pendingCount_) {
    const Pending& first = pending_[pendingStart_];
    bool added = false;
    Entry& entry = Add(first.name, first.hash, first.text, false, added);
    if (!added) entry.text = first.text;
    pendingStart_ = (pendingStart_ + 1) % kAhead;
  }
}

NameIndex::Entry* NameIndex::Find(const ConfigName& name) {
  return const_cast<Entry*>(static_cast<const NameIndex*>(this)->Find(name));
}

const NameIndex::Entry* NameIndex::Find(const ConfigName& name) const {
  if (slots_.empty()) return nullptr;
  const uint64_t slot = slots_[Slot(name, Hash(name))];
  return slot != 0 ? &entries_[static_cast<uint32_t>(slot) - 1] : nullptr;
}
