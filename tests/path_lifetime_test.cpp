// The path texts outlive every user: BASS keeps the pointer to loadSSLFrom's
// text, and its threads may read it while the process exits, after the
// exit-time destructors have run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fresh_library.h"
#include "kivo_stub.h"

namespace {

struct HeldText {
  const char* pointer = nullptr;
  char expected[4096] = "";
};

HeldText held[2];

void Hold(HeldText& h, const std::string& text) {
  ASSERT_LT(text.size(), sizeof h.expected);
  memcpy(h.expected, text.c_str(), text.size() + 1);
  h.pointer = text.c_str();
}

// Registered before the library is loaded, so it runs after every exit-time
// destructor that the library registers.
void CheckAtExit() {
  for (const HeldText& h : held)
    if (h.pointer == nullptr || strcmp(h.pointer, h.expected) != 0) _exit(3);
  _exit(0);
}

TEST(PathTexts, OutliveTheExitTimeDestructors) {
  EXPECT_EXIT(
      {
        atexit(CheckAtExit);
        FreshLibrary lib("exit");
        mkdir(lib.mods().c_str(), 0755);
        KivoStub_SetModDirectory(lib.mods().c_str());
        lib.PreLoad();
        // Longer than a string keeps in place: the texts are on the heap.
        Hold(held[0], *lib.Get<std::string>("loadSSLFrom"));
        Hold(held[1], *lib.Get<std::string>("loadFrom"));
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
