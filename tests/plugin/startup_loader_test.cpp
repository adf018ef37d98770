// Start-up when the loader library is missing or lacks one of its two
// functions. Each case is built into a program of its own, with that loader
// (or none) resident, as it would be in the game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fresh_library.h"
#include "log_capture.h"

#if defined(LOADER_WITHOUT_CREATE_INTERFACE)
#include "kivo_stub.h"
#endif

namespace {

#if defined(NO_LOADER) || defined(LOADER_WITHOUT_GET_INTERFACE)

TEST(StartUpWithBrokenLoader, StopsWithOneErrorLineNamingWhatIsMissing) {
  FreshLibrary lib("broken-loader");
  ASSERT_TRUE(lib.loaded()) << dlerror();
  EXPECT_EQ(*lib.Get<void*>("kivo"), nullptr);
  TakeLog();
  lib.PreLoad();
#if defined(NO_LOADER)
  const char* expected = "Cannot find the Kivo loader: libKivo.so is not loaded";
#else
  const char* expected = "The Kivo loader libKivo.so has no GetInterface";
#endif
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{6, "Sonarch", expected}}));
  EXPECT_EQ(*lib.Get<std::string>("loadFrom"), "");
}

#elif defined(LOADER_WITHOUT_CREATE_INTERFACE)

TEST(StartUpWithBrokenLoader, StartsBassButSaysItCannotPublishIt) {
  FreshLibrary lib("no-create-interface");
  ASSERT_TRUE(lib.loaded()) << dlerror();
  mkdir(lib.mods().c_str(), 0755);
  KivoStub_SetModDirectory(lib.mods().c_str());
  TakeLog();
  lib.PreLoad();
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                           {4, "Sonarch", "Trying to initialize BASS..."},
                           {6, "Sonarch",
                            "The Kivo loader libKivo.so has no CreateInterface: \"BASS\" is not "
                            "published"}}));
}

#else
#error "Build with NO_LOADER, LOADER_WITHOUT_GET_INTERFACE or LOADER_WITHOUT_CREATE_INTERFACE"
#endif

} // namespace
