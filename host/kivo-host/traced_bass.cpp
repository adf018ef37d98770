#include "traced_bass.h"

namespace {

// The row whose call through the object is under way on this thread, or -1.
thread_local int pendingRow = -1;

// Marks one operation's call; an operation called from a callback inside
// another marks its own and gives the outer one back.
class Pending {
public:
  explicit Pending(int row) : outer_(pendingRow) { pendingRow = row; }
  ~Pending() { pendingRow = outer_; }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

private:
  int outer_;
};

// The interface's layout as a mod's virtual calls read it: the address of
// a table of the operations in slot order, then (unseen by them) the real
// object.
struct TracedBass {
  const void* const* operations;
  BASS* real;
};
static_assert(sizeof(BASS) == sizeof(void*), "the interface is its table's address alone");

enum Row : int {
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
};

// One slot of the table: called as the C++ ABI calls a virtual operation,
// with the object first.
template <int Row, auto Operation> struct Slot;
template <int Row, class R, class... A, R (BASS::*Operation)(A...)> struct Slot<Row, Operation> {
  static R Call(TracedBass* self, A... args) {
    Pending pending(Row);
    return (self->real->*Operation)(args...);
  }
};

// Before the slots, where the ABI puts them: the offset to the object's top
// and its type's identity, which no one reads without RTTI.
const void* const kTable[] = {
    nullptr,
    nullptr,
#define BASS_FUNCTION(R, name, params, args)                                                       \
  reinterpret_cast<const void*>(&Slot<kRow##name, &BASS::name>::Call),
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  BASS_FUNCTION(R, name, params, args)
#include "bass/bass_functions.def"
};

} // namespace

BASS* TracedBassInterface(BASS* real) {
  static TracedBass traced{&kTable[2], real};
  return reinterpret_cast<BASS*>(&traced);
}

bool TakeCallViaBass(int row) {
  if (pendingRow != row || row < 0) return false;
  pendingRow = -1;
  return true;
}
