// The path texts outlive every user: BASS keeps the pointer to loadSSLFrom's
// text, and its threads may read it while the process exits, after the
// exit-time destructors have run. One start-up, then a normal exit; the
// process answers 0 when both texts are still whole at the very end. (A plain
// program: a death test's fork can hang under qemu-user.)
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fresh_library.h"
#include "kivo_stub.h"

namespace {

struct HeldText {
  const char* name;
  const char* pointer = nullptr;
  char expected[4096] = "";
};

HeldText held[] = {{"loadSSLFrom"}, {"loadFrom"}};

// Registered before the library is loaded, so it runs after every exit-time
// destructor that the library registers.
void CheckAtExit() {
  int status = 0;
  for (const HeldText& h : held) {
    if (h.pointer != nullptr && strcmp(h.pointer, h.expected) == 0) continue;
    fprintf(stderr, "%s: the text \"%s\" is gone at exit\n", h.name, h.expected);
    status = 1;
  }
  _exit(status);
}

} // namespace

int main() {
  atexit(CheckAtExit);
  FreshLibrary lib("exit");
  if (!lib.loaded()) return 2;
  mkdir(lib.mods().c_str(), 0755);
  KivoStub_SetModDirectory(lib.mods().c_str());
  lib.PreLoad();
  for (HeldText& h : held) {
    const std::string& text = *lib.Get<std::string>(h.name);
    // Longer than a string keeps in place: the texts are on the heap.
    if (text.size() <= 15 || text.size() >= sizeof h.expected) return 2;
    memcpy(h.expected, text.c_str(), text.size() + 1);
    h.pointer = text.c_str();
  }
  return 0;
}
