// Sonarch in a process where a mod loaded before it defines globals of
// Sonarch's names and a class BASS of its own: Sonarch comes in as that mod's
// dependency and still reads, writes and publishes only its own state.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bass/bass_interface.h"
#include "bass_stub.h"
#include "kit/logger.h"
#include "kit/mod_info.h"
#include "kivo/kivo.h"
#include "kivo_stub.h"
#include "log_capture.h"

extern "C" void* GetInterface(const char* name); // the stand-in loader's

namespace {

// What a module's own definitions of the shared names hold.
struct Globals {
  ModInfo* modinfo;
  Logger* logger;
  const char* loggerTag;
  bool loggerEnabled;
  void* bass;
  void* kivo;
  bool operator==(const Globals&) const = default;
};

void PrintTo(const Globals& g, std::ostream* os) {
  *os << "modinfo " << g.modinfo << ", logger " << g.logger << " (tag " << g.loggerTag << ", "
      << (g.loggerEnabled ? "on" : "off") << "), bass " << g.bass << ", kivo " << g.kivo;
}

template <class T> T& Variable(void* handle, const char* name) {
  return *static_cast<T*>(dlsym(handle, name));
}

Globals Read(void* handle) {
  Logger* logger = Variable<Logger*>(handle, "logger");
  return {Variable<ModInfo*>(handle, "modinfo"),
          logger,
          logger->tag,
          logger->enabled,
          Variable<void*>(handle, "bass"),
          Variable<void*>(handle, "kivo")};
}

void* ModuleBase(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

class NamesakeMod : public testing::Test {
protected:
  // The loader's part, once per process: the namesake mod is loaded first,
  // then Sonarch (already resident as its dependency) is started.
  static void SetUpTestSuite() {
    mkdir(TEST_WORK_DIR, 0755);
    std::string dir = std::string(TEST_WORK_DIR) + "/namesake-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    mods = dir + "/mods";
    mkdir(mods.c_str(), 0755);
    KivoStub_SetModDirectory(mods.c_str());
    KivoStub_Reset();

    namesake = dlopen(NAMESAKE_MOD_LIBRARY, RTLD_NOW);
    ASSERT_NE(namesake, nullptr) << dlerror();
    sonarch = dlopen(SONARCH_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sonarch, nullptr) << "Sonarch is not the namesake mod's dependency";
    before = Read(namesake);
    reinterpret_cast<void (*)()>(dlsym(sonarch, "OnModPreLoad"))();
    log = TakeLog();
  }

  void SetUp() override { ASSERT_NE(sonarch, nullptr) << "the start-up above failed"; }

  static inline std::string mods;
  static inline void* namesake = nullptr;
  static inline void* sonarch = nullptr;
  static inline Globals before{};
  static inline std::vector<LogLine> log;
};

TEST_F(NamesakeMod, TheIdentityEntryPointAnswersSonarchsRecord) {
  auto getModInfo = reinterpret_cast<ModInfo* (*)()>(dlsym(sonarch, "__GetModInfo"));
  ASSERT_NE(getModInfo, nullptr);
  ModInfo* info = getModInfo();
  EXPECT_STREQ(info->id, "net.tavrix.sonarch");
  EXPECT_EQ(info, Variable<ModInfo*>(sonarch, "modinfo"));
  EXPECT_STREQ(Variable<ModInfo*>(namesake, "modinfo")->id, "test.namesake_mod");
}

TEST_F(NamesakeMod, StartUpLeavesTheOtherModsGlobalsAlone) {
  EXPECT_EQ(log, (std::vector<LogLine>{{4, "Sonarch", "Trying to initialize BASS..."},
                                       {4, "Sonarch", "BASS initialized!"}}));
  EXPECT_EQ(Read(namesake), before);
  EXPECT_STREQ(before.loggerTag, "Kivo Mod");
  EXPECT_EQ(before.bass, nullptr);
  EXPECT_EQ(before.kivo, nullptr);

  // Sonarch's own state got what the start-up gives it.
  const Globals own = Read(sonarch);
  EXPECT_STREQ(own.loggerTag, "Sonarch");
  EXPECT_EQ(own.kivo, GetInterface("KivoInterface"));
  EXPECT_NE(own.logger, before.logger);
}

TEST_F(NamesakeMod, BassIsRegisteredAsSonarchsObjectWithSonarchsVtable) {
  ASSERT_EQ(KivoStub_CreatedCount(), 1u);
  EXPECT_STREQ(KivoStub_CreatedName(0), "BASS");
  void* object = KivoStub_CreatedObject(0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object, Variable<void*>(sonarch, "bass"));

  // The vptr points past the offset-to-top and typeinfo words of Sonarch's
  // table of operations, not the namesake's.
  const void* vptr = *static_cast<void**>(object);
  EXPECT_EQ(ModuleBase(vptr), ModuleBase(dlsym(sonarch, "OnModPreLoad")));
  EXPECT_EQ(vptr, static_cast<char*>(dlsym(sonarch, "_ZTV4BASS")) + 2 * sizeof(void*));
  EXPECT_NE(ModuleBase(vptr), ModuleBase(dlsym(namesake, "_ZTV4BASS")));
}

TEST_F(NamesakeMod, ACallThroughTheRegisteredObjectReachesTheStandInBass) {
  ASSERT_EQ(KivoStub_CreatedCount(), 1u);
  auto* object = static_cast<BASS*>(KivoStub_CreatedObject(0));
  EXPECT_EQ(object->GetVersion(), 0x02041100u);

  void* stub = dlopen((mods + "/sonarch.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(stub, nullptr);
  auto count = reinterpret_cast<decltype(&BassStub_CallCount)>(dlsym(stub, "BassStub_CallCount"));
  auto call = reinterpret_cast<decltype(&BassStub_GetCall)>(dlsym(stub, "BassStub_GetCall"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(call, nullptr);
  ASSERT_GT(count(), 0u);
  EXPECT_STREQ(call(count() - 1)->name, "BASS_GetVersion");
}

} // namespace
