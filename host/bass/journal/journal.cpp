#include "journal/journal.h"

#include <algorithm>
#include <mutex>

namespace hostbass::journal {
namespace {

std::mutex mutex;
BassStubCall calls[kCapacity];
size_t count = 0;

} // namespace

void Record(int row, const char* name, int argCount, const uint64_t* args) {
  std::lock_guard lock(mutex);
  if (count == kCapacity) return;
  BassStubCall& call = calls[count];
  call.index = row;
  call.name = name;
  call.argCount = std::min(argCount, 8);
  std::copy_n(args, call.argCount, call.args);
  ++count;
}

size_t Count() {
  std::lock_guard lock(mutex);
  return count;
}

const BassStubCall* Get(size_t i) {
  std::lock_guard lock(mutex);
  return i < count ? &calls[i] : nullptr;
}

void Reset() {
  std::lock_guard lock(mutex);
  count = 0;
}

} // namespace hostbass::journal
