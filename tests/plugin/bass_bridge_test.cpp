// The BASS bridge as other mods meet it: the exported entries and the "BASS"
// object, called by slot the way a C client does, against the stand-in BASS.
// Every per-function check is generated from the table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bass/bass_interface.h"
#include "bass/bass_object.h"
#include "bass/bass_table.h"
#include "bass_stub.h"
#include "fresh_library.h"

namespace {

const char* const kNames[] = {
#define BASS_FUNCTION(R, name, params, args) "BASS_" #name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) "BASS_" #name,
#include "bass/bass_functions.def"
};

template <class F> F Symbol(void* handle, const char* name) {
  void* address = dlsym(handle, name);
  EXPECT_NE(address, nullptr) << name << ": " << dlerror();
  return reinterpret_cast<F>(address);
}

// The stand-in BASS, loaded as start-up loads BASS: locally, so that its
// functions never stand in for the library's same-named variables.
struct Stub {
  void* handle = dlopen(BASS_STUB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  decltype(&BassStub_CallCount) callCount =
      Symbol<decltype(callCount)>(handle, "BassStub_CallCount");
  decltype(&BassStub_GetCall) getCall = Symbol<decltype(getCall)>(handle, "BassStub_GetCall");
  decltype(&BassStub_Reset) reset = Symbol<decltype(reset)>(handle, "BassStub_Reset");
  decltype(&BassStub_SetResult) setResult =
      Symbol<decltype(setResult)>(handle, "BassStub_SetResult");
};

const Stub& TheStub() {
  static const Stub stub;
  return stub;
}

void* StubLookup(void*, const char* name) { return dlsym(TheStub().handle, name); }

// A copy of libSonarch64.so in its load-time state, whatever earlier tests of
// this process did to another copy.
void* LoadFreshLibrary() {
  FreshLibrary library("bridge");
  EXPECT_TRUE(library.loaded()) << dlerror();
  return library.handle();
}

// One binary's bridge: its object and where each of its entries lives.
struct Bridge {
  const char* what;
  BASS* object;
  void** entries[kBassFunctionCount];
};

Bridge LibraryBridge(void* library) {
  Bridge bridge{"libSonarch64.so", *Symbol<BASS**>(library, "bass"), {}};
  for (int row = 0; row < kBassFunctionCount; ++row)
    bridge.entries[row] = Symbol<void**>(library, kNames[row]);
  return bridge;
}

// The bridge compiled into this test, for the resolution that the library
// keeps hidden.
Bridge LinkedBridge() {
  return Bridge{"linked objects",
                bass,
                {
#define BASS_FUNCTION(R, name, params, args) reinterpret_cast<void**>(&BASS_##name),
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  reinterpret_cast<void**>(&BASS_##name),
#include "bass/bass_functions.def"
                }};
}

void FillFromStub(const Bridge& bridge) {
  for (int row = 0; row < kBassFunctionCount; ++row)
    *bridge.entries[row] = dlsym(TheStub().handle, kNames[row]);
}

// A value of type T for parameter `i` of row `row`, different for every
// parameter and row, and for each `seed`; bools take both values across the
// two seeds. Pointers are never followed by the stand-in.
template <class T> T ArgumentValue(int row, int i, int seed) {
  const uint64_t tag = (uint64_t(row) << 16) | (uint64_t(i) << 8) | uint64_t(seed);
  if constexpr (std::is_same_v<T, bool>) {
    return (row + i + seed) % 2 == 1;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x7E0000000000ull | (tag << 4)));
  } else if constexpr (std::is_same_v<T, float>) {
    return 0.5f + float(row) + float(i) / 8 + float(seed) * 100;
  } else if constexpr (std::is_same_v<T, double>) {
    return 1e10 + double(row) * 1.5 + double(i) + double(seed) / 4;
  } else if constexpr (std::is_signed_v<T>) {
    return -static_cast<T>(tag + 1);
  } else if constexpr (sizeof(T) == 8) {
    return static_cast<T>(0xA500000000000000ull | tag); // the high half must arrive too
  } else {
    return static_cast<T>(0x80000000u | tag);
  }
}

// The raw result that the stand-in answers for row `row`.
template <class R> uint64_t ResultValue(int row, int seed) {
  if constexpr (std::is_same_v<R, float>) {
    return BassStubEncode(float(row) + 0.75f + float(seed));
  } else if constexpr (std::is_same_v<R, double>) {
    return BassStubEncode(double(row) * 2.5e9 + double(seed) + 0.125);
  } else {
    return 0xC300000000000000ull | (uint64_t(row) << 8) | uint64_t(seed);
  }
}

template <class... A> std::vector<uint64_t> EncodeAll(A... args) {
  return {BassStubEncode(args)...};
}

// Calls slot `row` of the object's table as a C client does: the table
// pointer from the object, then the function in slot `row` with the object
// first. Answers the encoded result (0 for void).
template <class R, class... A>
uint64_t CallSlot(BASS* object, int row, const std::tuple<A...>& arguments) {
  using Slot = R (*)(BASS*, A...);
  const auto slot = reinterpret_cast<Slot>((*reinterpret_cast<void* const* const*>(object))[row]);
  return std::apply(
      [&](A... a) -> uint64_t {
        if constexpr (std::is_void_v<R>) {
          slot(object, a...);
          return 0;
        } else {
          return BassStubEncode(slot(object, a...));
        }
      },
      arguments);
}

// What the one call since the last reset brought to the stand-in.
void ExpectOneCall(int row, const std::vector<uint64_t>& expected) {
  ASSERT_EQ(TheStub().callCount(), 1u) << kNames[row];
  const BassStubCall* call = TheStub().getCall(0);
  EXPECT_EQ(call->index, row) << kNames[row];
  EXPECT_STREQ(call->name, kNames[row]);
  EXPECT_EQ(std::vector<uint64_t>(call->args, call->args + call->argCount), expected)
      << kNames[row];
}

// A bool parameter's register filled with a whole 32-bit word.
template <class T> using BoolAsWord = std::conditional_t<std::is_same_v<T, bool>, unsigned, T>;

// The checks of one row, from the operation's type and from `ToBass`, a
// lambda that maps the operation's arguments to what BASS must receive (the
// table's `arguments` column).
template <class Operation, class ToBass> struct Checks;

template <class R, class... P, class ToBass> struct Checks<R (BASS::*)(P...), ToBass> {
  static std::tuple<P...> Arguments(int row, int seed) {
    return Make(row, seed, std::index_sequence_for<P...>{});
  }

  static void Forwards(const Bridge& bridge, int row, int seed) {
    const std::tuple<P...> arguments = Arguments(row, seed);
    TheStub().reset();
    const uint64_t raw = ResultValue<R>(row, seed);
    TheStub().setResult(row, raw);
    const uint64_t result = CallSlot<R>(bridge.object, row, arguments);
    ExpectOneCall(row, std::apply(ToBass{}, arguments));
    if constexpr (!std::is_void_v<R>) {
      EXPECT_EQ(result, BassStubEncode(BassStubDecode<R>(raw))) << kNames[row];
    }
  }

  static void AnswersZero(const Bridge& bridge, int row) {
    TheStub().reset();
    EXPECT_EQ(CallSlot<R>(bridge.object, row, Arguments(row, 0)), 0u) << kNames[row];
    EXPECT_EQ(TheStub().callCount(), 0u) << kNames[row];
  }

  // Sends `word` in every bool parameter; BASS must get `meant` there.
  // Answers whether the row has a bool parameter at all.
  static bool WordInBool(const Bridge& bridge, int row, unsigned word, bool meant) {
    if constexpr (!(std::is_same_v<P, bool> || ...)) {
      return false;
    } else {
      const auto replace = [](auto value, auto boolValue) {
        if constexpr (std::is_same_v<decltype(value), bool>)
          return boolValue;
        else
          return value;
      };
      const std::tuple<P...> arguments = Arguments(row, 0);
      const auto sent = std::apply(
          [&](P... a) { return std::tuple<BoolAsWord<P>...>{BoolAsWord<P>(replace(a, word))...}; },
          arguments);
      const auto received =
          std::apply([&](P... a) { return std::tuple<P...>{P(replace(a, meant))...}; }, arguments);
      TheStub().reset();
      CallSlot<R>(bridge.object, row, sent);
      ExpectOneCall(row, std::apply(ToBass{}, received));
      return true;
    }
  }

private:
  template <size_t... I>
  static std::tuple<P...> Make([[maybe_unused]] int row, [[maybe_unused]] int seed,
                               std::index_sequence<I...>) {
    return {ArgumentValue<P>(row, int(I), seed)...};
  }
};

struct Row {
  void (*forwards)(const Bridge& bridge, int row, int seed);
  void (*answersZero)(const Bridge& bridge, int row);
  bool (*wordInBool)(const Bridge& bridge, int row, unsigned word, bool meant);
};

template <class Operation, class ToBass> constexpr Row MakeRow(Operation, ToBass) {
  using C = Checks<Operation, ToBass>;
  return Row{&C::Forwards, &C::AnswersZero, &C::WordInBool};
}

const Row kRows[] = {
#define BASS_FUNCTION(R, name, params, args)                                                       \
  MakeRow(&BASS::name, [] params { return EncodeAll args; }),
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  MakeRow(&BASS::name, [] params { return EncodeAll args; }),
#include "bass/bass_functions.def"
};
static_assert(std::size(kRows) == kBassFunctionCount);

void ExpectEveryOperationAnswersZero(const Bridge& bridge) {
  SCOPED_TRACE(bridge.what);
  for (int row = 0; row < kBassFunctionCount; ++row)
    kRows[row].answersZero(bridge, row);
}

void ExpectEveryOperationForwards(const Bridge& bridge) {
  SCOPED_TRACE(bridge.what);
  for (int seed = 0; seed < 2; ++seed)
    for (int row = 0; row < kBassFunctionCount; ++row)
      kRows[row].forwards(bridge, row, seed);
}

TEST(BassEntryTable, StartsNullAndEveryOperationAnswersZeroWithoutCallingAnything) {
  const Bridge library = LibraryBridge(LoadFreshLibrary());
  for (int row = 0; row < kBassFunctionCount; ++row)
    EXPECT_EQ(*library.entries[row], nullptr) << kNames[row];
  ExpectEveryOperationAnswersZero(library);
}

TEST(BassEntryTable, ResolvesEachNameOnceInTableOrderAndLeavesMissingOnesNull) {
  // Every third function is missing from this BASS.
  struct Lookup {
    std::vector<std::string> names;
    static void* Answer(void* context, const char* name) {
      auto* self = static_cast<Lookup*>(context);
      self->names.push_back(name);
      return self->names.size() % 3 == 2 ? nullptr : StubLookup(nullptr, name);
    }
  } lookup;
  const Bridge linked = LinkedBridge();
  sonarch::ResolveBass(&Lookup::Answer, &lookup);

  EXPECT_EQ(lookup.names, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
  for (int row = 0; row < kBassFunctionCount; ++row) {
    if (row % 3 == 1) {
      EXPECT_EQ(*linked.entries[row], nullptr) << kNames[row];
      kRows[row].answersZero(linked, row);
    } else {
      EXPECT_EQ(*linked.entries[row], StubLookup(nullptr, kNames[row])) << kNames[row];
      kRows[row].forwards(linked, row, 0);
    }
  }
}

TEST(BassInterface, EverySlotHandsItsArgumentsToBassAndItsResultBack) {
  const Bridge library = LibraryBridge(LoadFreshLibrary());
  FillFromStub(library);
  ExpectEveryOperationForwards(library);

  const Bridge linked = LinkedBridge();
  sonarch::ResolveBass(&StubLookup, nullptr);
  ExpectEveryOperationForwards(linked);
}

TEST(BassInterface, ReadsItsEntryAtTheMomentOfTheCall) {
  const Bridge library = LibraryBridge(LoadFreshLibrary());
  for (int row = 0; row < kBassFunctionCount; ++row) {
    kRows[row].answersZero(library, row);
    *library.entries[row] = dlsym(TheStub().handle, kNames[row]);
    kRows[row].forwards(library, row, 0);
    *library.entries[row] = nullptr;
    kRows[row].answersZero(library, row);
  }
}

TEST(BassInterface, BoolArgumentReachesBassAsWholeZeroOrOne) {
  const Bridge library = LibraryBridge(LoadFreshLibrary());
  FillFromStub(library);
  std::vector<std::string> rowsWithBool;
  for (int row = 0; row < kBassFunctionCount; ++row) {
    // Garbage above the low byte: true with 0x101, false with 0x100.
    if (kRows[row].wordInBool(library, row, 0x101, true)) rowsWithBool.push_back(kNames[row]);
    kRows[row].wordInBool(library, row, 0x100, false);
  }
  EXPECT_EQ(rowsWithBool,
            (std::vector<std::string>{"BASS_ChannelLock", "BASS_ChannelPlay", "BASS_MusicLoad",
                                      "BASS_SampleLoad", "BASS_StreamCreateFile"}));
}

// Calls the operation in `row` through a slot type with more parameters
// than the operation has, so that the registers of BASS's extra parameters
// hold something the operation must not pass on.
template <class R, class... A> R CallWithExtras(BASS* object, int row, A... arguments) {
  using Slot = R (*)(BASS*, A...);
  return reinterpret_cast<Slot>((*reinterpret_cast<void* const* const*>(object))[row])(
      object, arguments...);
}

int RowOf(const char* name) {
  for (int row = 0; row < kBassFunctionCount; ++row)
    if (strcmp(kNames[row], name) == 0) return row;
  ADD_FAILURE() << name << " is not in the table";
  return 0;
}

TEST(BassInterface, InitAndStreamCreateUrlGiveBassNullForTheParametersTheyLeaveOut) {
  const Bridge library = LibraryBridge(LoadFreshLibrary());
  FillFromStub(library);
  void* const junk = reinterpret_cast<void*>(uintptr_t{0x5EED0000});

  TheStub().reset();
  EXPECT_EQ(library.object->Init(-1, 44100, 0), 1);
  ExpectOneCall(RowOf("BASS_Init"), EncodeAll(-1, 44100u, 0u, nullptr, nullptr));
  TheStub().reset();
  CallWithExtras<BOOL>(library.object, RowOf("BASS_Init"), -1, 44100u, 0u, junk, junk);
  ExpectOneCall(RowOf("BASS_Init"), EncodeAll(-1, 44100u, 0u, nullptr, nullptr));

  const char* url = "http://radio.example/stream";
  const auto proc = [](const void*, DWORD, void*) {};
  DOWNLOADPROC* const download = proc;
  TheStub().reset();
  TheStub().setResult(RowOf("BASS_StreamCreateURL"), 0x77);
  EXPECT_EQ(library.object->StreamCreateURL(url, 0, 0x100, download), 0x77u);
  ExpectOneCall(RowOf("BASS_StreamCreateURL"), EncodeAll(url, 0u, 0x100u, download, nullptr));
  TheStub().reset();
  CallWithExtras<DWORD>(library.object, RowOf("BASS_StreamCreateURL"), url, 0u, 0x100u, download,
                        junk);
  ExpectOneCall(RowOf("BASS_StreamCreateURL"), EncodeAll(url, 0u, 0x100u, download, nullptr));
}

TEST(BassInterface, TableCarriesNoTypeInformationAndItsSlotsAreTheExportedMethods) {
  void* library = LoadFreshLibrary();
  BASS* object = *Symbol<BASS**>(library, "bass");
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  // The Itanium layout: offset to top, type information, then the slots.
  auto* vtable = Symbol<void* const*>(library, "_ZTV4BASS");
  EXPECT_EQ(table, vtable + 2);
  EXPECT_EQ(vtable[0], nullptr);
  EXPECT_EQ(vtable[1], nullptr);
  EXPECT_EQ(dlsym(library, "_ZTI4BASS"), nullptr);
  EXPECT_EQ(dlsym(library, "_ZTS4BASS"), nullptr);
  // The operations are exported by name as well: slot 0 and the last slot.
  EXPECT_EQ(table[0], dlsym(library, "_ZN4BASS7Apply3DEv"));
  EXPECT_EQ(table[kBassFunctionCount - 1], dlsym(library, "_ZN4BASS6UpdateEj"));
}

} // namespace
