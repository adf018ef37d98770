// A mod's view: built as C++17 against the client header alone, it gets
// "BASS" from the loader after a real start-up and calls every operation by
// name; each must arrive at the BASS function of its own row.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "bass/bass_client.h"
#include "bass_stub.h"
#include "fresh_library.h"
#include "kivo_stub.h"
#include "started_library.h"

namespace {

template <class F> struct Params;
template <class... A> struct Params<void(A...)> {
  // Any value of each type will do: only the row that is reached counts.
  template <class Call> static void Invoke(Call call) { call(A{}...); }
};

class ClientHeader : public testing::Test {
protected:
  void SetUp() override {
    // A fresh copy of the library, started as the loader starts it.
    FreshLibrary library("client");
    ASSERT_TRUE(library.loaded()) << dlerror();
    ASSERT_TRUE(StartInLoader(library));
    void* stub = library.LoadedBass();
    ASSERT_NE(stub, nullptr) << dlerror();
    callCount_ = reinterpret_cast<size_t (*)()>(dlsym(stub, "BassStub_CallCount"));
    getCall_ = reinterpret_cast<const BassStubCall* (*)(size_t)>(dlsym(stub, "BassStub_GetCall"));
    ASSERT_NE(callCount_, nullptr);
    ASSERT_NE(getCall_, nullptr);
  }

  int LastRow() { return callCount_() == 0 ? -1 : getCall_(callCount_() - 1)->index; }

  size_t (*callCount_)() = nullptr;
  const BassStubCall* (*getCall_)(size_t) = nullptr;
};

TEST_F(ClientHeader, EveryOperationReachesItsOwnRow) {
  BASS* bass = GetBassInterface();
  ASSERT_NE(bass, nullptr);
  int row = 0;
#define BASS_FUNCTION(R, name, params, args)                                                       \
  Params<void params>::Invoke([&](auto... a) { bass->name(a...); });                               \
  EXPECT_EQ(LastRow(), row) << #name;                                                              \
  ++row;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  BASS_FUNCTION(R, name, params, args)
#include "bass/bass_functions.def"
  EXPECT_EQ(row, kBassFunctionCount);
}

} // namespace
