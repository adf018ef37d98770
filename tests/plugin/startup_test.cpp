// Start-up as the loader drives it, one fresh copy of the library per
// scenario, against the stand-in loader and the stand-in BASS that the
// library carries as its image.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_stub.h"
#include "fresh_library.h"
#include "kivo/kivo.h"
#include "kivo_stub.h"
#include "log_capture.h"
#include "write_seam.h"

extern "C" void* GetInterface(const char* name); // the stand-in loader's

namespace {

// Both macros reduce an entry of the function table to its name, so an entry called Init becomes
// "BASS_Init". The order of the table is kept, and the tests compare the start-up's look-ups with
// it position by position.
const char* const kNames[] = {
#define BASS_FUNCTION(R, name, params, args) "BASS_" #name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) "BASS_" #name,
#include "bass/bass_functions.def"
};

// A start that gets BASS running logs this line and then kInitialized. Warnings about installing
// files stand before it, because both files are dealt with before BASS is initialized.
const LogLine kTrying{4, "Sonarch", "Trying to initialize BASS..."};
const LogLine kInitialized{4, "Sonarch", "BASS initialized!"};

// Stands in for a file that an earlier start installed: a good library,
// told apart from this start's image by a tail the dynamic linker ignores.
std::string EarlierImage() { return ReadFile(BASS_STUB_LIBRARY) + "\nfrom an earlier start\n"; }

// Get answers the address of an exported pointer variable, and the star takes its present value.
// The same call therefore gives nulls before PreLoad and function addresses after it.
std::vector<void*> Entries(const FreshLibrary& lib) {
  std::vector<void*> entries;
  for (const char* name : kNames)
    entries.push_back(*lib.Get<void*>(name));
  return entries;
}

// What each entry must hold once resolved: the function of its name in BASS.
std::vector<void*> FunctionsOf(void* bass) {
  // These addresses come straight from the dynamic linker, not through the loader's look-up, so
  // they are an independent measure for what the start-up stored.
  std::vector<void*> functions;
  for (const char* name : kNames)
    functions.push_back(dlsym(bass, name));
  return functions;
}

// The calls that the loaded stand-in BASS recorded.
std::vector<BassStubCall> BassCalls(void* bass) {
  auto count = reinterpret_cast<decltype(&BassStub_CallCount)>(dlsym(bass, "BassStub_CallCount"));
  auto get = reinterpret_cast<decltype(&BassStub_GetCall)>(dlsym(bass, "BassStub_GetCall"));
  std::vector<BassStubCall> calls;
  for (size_t i = 0; count != nullptr && get != nullptr && i < count(); ++i)
    calls.push_back(*get(i));
  return calls;
}

// Repeats are kept, so comparing this with AllNames catches a name looked up twice as well as one
// left out or out of order.
std::vector<std::string> LookedUp() {
  std::vector<std::string> names;
  for (size_t i = 0; i < KivoStub_LookupCount(); ++i)
    names.emplace_back(KivoStub_LookupName(i));
  return names;
}

std::vector<std::string> AllNames() { return {std::begin(kNames), std::end(kNames)}; }

// A library named libGTASA.so, resident as the game's is; its load address.
uintptr_t GameLibraryAddress() {
  // The load happens on the first call and later calls return the stored address. The handle is
  // not closed, so the library stays resident for the tests that follow. An address of 0 means
  // that the load failed.
  static const uintptr_t address = [] {
    const std::string dir = std::string(TEST_WORK_DIR) + "/game";
    mkdir(TEST_WORK_DIR, 0755);
    mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/libGTASA.so", ReadFile(BASS_SSL_STUB_LIBRARY));
    void* game = dlopen((dir + "/libGTASA.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    // l_addr is the load address that the dynamic linker itself recorded. The good start compares
    // pGTASA with it.
    if (game == nullptr || dlinfo(game, RTLD_DI_LINKMAP, &map) != 0) return uintptr_t{0};
    return static_cast<uintptr_t>(map->l_addr);
  }();
  return address;
}

// A file size limit as a game may run under. SIGXFSZ keeps its default
// action, as in a game: a write or preallocation past the limit ends the
// process, and with it the test, which runs in a process of its own.
class ScopedFileSizeLimit {
public:
  // Only the soft limit is lowered. The hard limit is passed back as it was, which is what allows
  // the destructor to raise the soft one again without privileges.
  explicit ScopedFileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit cut = old_;
    cut.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &cut);
  }
  ~ScopedFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
  rlimit old_;
};

// Lets file permissions apply to this thread even when it runs as root, by
// lowering CAP_DAC_OVERRIDE from the effective set (and raising it again).
class ScopedPermissionsApply {
public:
  // The tests have to assert ok() before they start the library: if the capability could not be
  // lowered, a process running as root would write past the file modes and the expected refusals
  // would not come.
  ScopedPermissionsApply() { ok_ = Set(false); }
  ~ScopedPermissionsApply() { Set(true); }
  bool ok() const { return ok_; }

private:
  static bool Set(bool override) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface transfers two 32-bit words for each set, so the kernel
    // expects two elements. CAP_DAC_OVERRIDE lies in the first. The 0 in the header means the
    // calling thread.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
    // A process that was not permitted the capability has nothing to get back, and asking for it
    // would fail, so raising it counts as done.
    if (override && (data[0].permitted & bit) == 0) return true;
    // The bit stays in the permitted set whichever way this goes. Without it there, the destructor
    // could not make the capability effective again.
    data[0].effective = override ? data[0].effective | bit : data[0].effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0;
  }
  bool ok_;
};

// Describes a symbolic link itself, not its target. If nothing is at the path, the zeroed struct
// comes back, so an inode of 0 tells the caller that the file is missing.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class StartUp : public testing::Test {
protected:
  void SetUp() override { ResetLoader(); }
  void TearDown() override { ResetLoader(); }

  // Running this both before and after a test means that one that ends early at an ASSERT cannot
  // hand a hidden symbol or a failing fallocate to the next. TakeLog and TakeWrites are called
  // just to empty their records; the results are dropped.
  static void ResetLoader() {
    KivoStub_Reset();
    KivoStub_SetModDirectory(nullptr);
    KivoStub_HideLoaderInterface(false);
    KivoStub_HideSymbol(nullptr);
    TakeLog();
    ObserveLog(nullptr);
    WatchWrites("");
    AnswerZeroToWatchedWrites(false);
    FailWatchedFallocate(0);
    TakeWrites();
  }

  // A fresh library whose start-up will use its own `mods` directory.
  static FreshLibrary Prepare(const char* label, bool createMods = true) {
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failed
    // load is merely recorded here. Tests that cannot go on without the library check loaded()
    // themselves.
    FreshLibrary lib(label);
    EXPECT_TRUE(lib.loaded()) << dlerror();
    if (createMods) mkdir(lib.mods().c_str(), 0755);
    // There is one mod directory for the process, so the latest Prepare wins. A test that starts
    // several copies on one directory has to set it again afterwards.
    KivoStub_SetModDirectory(lib.mods().c_str());
    return lib;
  }
};

TEST_F(StartUp, AGoodStartInstallsLoadsStartsAndPublishesBass) {
  // The game library has to be resident before PreLoad, which looks it up by name. pGTASA is still
  // 0 after the library has merely been loaded.
  const uintptr_t game = GameLibraryAddress();
  ASSERT_NE(game, 0u);
  FreshLibrary lib = Prepare("good");
  ASSERT_TRUE(lib.loaded());

  // Loaded: the loader found, the paths empty, the table null.
  EXPECT_EQ(*lib.Get<KivoInterface*>("kivo"), GetInterface("KivoInterface"));
  EXPECT_EQ(*lib.Get<uintptr_t>("pGTASA"), 0u);
  EXPECT_EQ(*lib.Get<std::string>("loadFrom"), "");
  EXPECT_EQ(*lib.Get<std::string>("loadSSLFrom"), "");
  EXPECT_EQ(Entries(lib), std::vector<void*>(kBassFunctionCount, nullptr));

  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  EXPECT_EQ(*lib.Get<uintptr_t>("pGTASA"), game);
  const std::string& loadFrom = *lib.Get<std::string>("loadFrom");
  const std::string& loadSSLFrom = *lib.Get<std::string>("loadSSLFrom");
  EXPECT_EQ(loadFrom, lib.mods() + "/sonarch.so");
  EXPECT_EQ(loadSSLFrom, lib.mods() + "/bass_ssl.so");

  // Both files hold exactly the embedded images, nothing else is left.
  const std::string bassImage = ReadFile(BASS_STUB_LIBRARY);
  const std::string sslImage = ReadFile(BASS_SSL_STUB_LIBRARY);
  EXPECT_EQ(memcmp(lib.Get<char>("bassData"), bassImage.data(), bassImage.size()), 0);
  EXPECT_EQ(memcmp(lib.Get<char>("bass_sslData"), sslImage.data(), sslImage.size()), 0);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binaries on a mismatch.
  EXPECT_TRUE(ReadFile(loadFrom) == bassImage);
  EXPECT_TRUE(ReadFile(loadSSLFrom) == sslImage);
  EXPECT_EQ(ListDirectory(lib.mods()), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
  struct stat st;
  ASSERT_EQ(stat(loadFrom.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Every entry looked up once, in table order, and holding BASS's function.
  EXPECT_EQ(LookedUp(), AllNames());
  void* bass = lib.LoadedBass();
  ASSERT_NE(bass, nullptr);
  EXPECT_EQ(Entries(lib), FunctionsOf(bass));

  // Configured, then started, and nothing more.
  const std::vector<BassStubCall> calls = BassCalls(bass);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_STREQ(calls[0].name, "BASS_SetConfigPtr");
  EXPECT_EQ(calls[0].args[0], 16u);
  EXPECT_STREQ(reinterpret_cast<const char*>(calls[0].args[1]), "BASS/Kivo_Mod/1.1.0.0");
  EXPECT_STREQ(calls[1].name, "BASS_SetConfigPtr");
  EXPECT_EQ(calls[1].args[0], 64u);
  // This compares the pointer, not the characters: BASS has to be given the buffer of the exported
  // string, which outlives the call, and not that of a temporary copy.
  EXPECT_EQ(calls[1].args[1], BassStubEncode(loadSSLFrom.c_str()));
  EXPECT_STREQ(calls[2].name, "BASS_SetConfig");
  EXPECT_EQ(calls[2].args[0], 21u);
  EXPECT_EQ(calls[2].args[1], 1u);
  EXPECT_STREQ(calls[3].name, "BASS_SetConfig");
  EXPECT_EQ(calls[3].args[0], 11u);
  EXPECT_EQ(calls[3].args[1], 10000u);
  EXPECT_STREQ(calls[4].name, "BASS_Init");
  ASSERT_EQ(calls[4].argCount, 5);
  EXPECT_EQ(calls[4].args[0], BassStubEncode(-1));
  EXPECT_EQ(calls[4].args[1], 44100u);
  EXPECT_EQ(calls[4].args[2], 0u);
  EXPECT_EQ(calls[4].args[3], 0u);
  EXPECT_EQ(calls[4].args[4], 0u);

  ASSERT_EQ(KivoStub_CreatedCount(), 1u);
  EXPECT_STREQ(KivoStub_CreatedName(0), "BASS");
  // The object handed to the loader has to be the very one that the library's own variable points
  // to, so other mods and Sonarch work on the same object.
  EXPECT_EQ(KivoStub_CreatedObject(0), *lib.Get<void*>("bass"));
}

TEST_F(StartUp, WhenBassCannotBeLoadedNothingElseHappens) {
  FreshLibrary lib = Prepare("unloadable");
  // A directory in the file's place: it cannot be replaced or loaded.
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  ASSERT_EQ(mkdir(loadFrom.c_str(), 0755), 0);

  lib.PreLoad();

  const std::vector<LogLine> log = TakeLog();
  // The first line is a warning because a failed install does not stop a start by itself: an
  // earlier file might still load. The failed load does stop it, so kTrying is missing, and the
  // last line gives the reason at priority 4.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (LogLine{5, "Sonarch", "Could not write " + loadFrom + ": Is a directory"}));
  EXPECT_EQ(log[1], (LogLine{6, "Sonarch", "Failed to load BASS library!"}));
  EXPECT_EQ(log[2], (LogLine{4, "Sonarch", loadFrom + " is not a regular file"}));

  EXPECT_EQ(ListDirectory(lib.mods()), std::vector<std::string>{"sonarch.so"});
  EXPECT_EQ(KivoStub_LookupCount(), 0u);
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
  EXPECT_EQ(Entries(lib), std::vector<void*>(kBassFunctionCount, nullptr));
}

TEST_F(StartUp, WhenInitFailsTheCodeIsLoggedAndNothingIsPublished) {
  FreshLibrary lib = Prepare("init-fails");
  setenv("SONARCH_BASS_STUB", "Init=0,ErrorGetCode=23", 1);
  lib.PreLoad();
  unsetenv("SONARCH_BASS_STUB");

  EXPECT_EQ(TakeLog(),
            (std::vector<LogLine>{
                kTrying, {6, "Sonarch", "Failed to initialize BASS library! Error Code: 23"}}));
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
  void* bass = lib.LoadedBass();
  ASSERT_NE(bass, nullptr);
  // The failure comes after the table was filled and does not empty it again; what is skipped is
  // the publishing.
  EXPECT_EQ(Entries(lib), FunctionsOf(bass));
  const std::vector<BassStubCall> calls = BassCalls(bass);
  ASSERT_FALSE(calls.empty());
  // The code has to be fetched right after the failed call, with no other BASS call behind it.
  EXPECT_STREQ(calls.back().name, "BASS_ErrorGetCode");
}

// A folder that refuses new files: an earlier file that can be written is
// brought up to date where it is, one that cannot is kept and started.
class AnUnwritableDirectory : public StartUp, public testing::WithParamInterface<bool> {};

TEST_P(AnUnwritableDirectory, UpdatesAWritableEarlierFileInPlaceOrStartsItAsItIs) {
  const bool writable = GetParam();
  FreshLibrary lib = Prepare("read-only");
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  const std::string sslPath = lib.mods() + "/bass_ssl.so";
  const std::string earlier = EarlierImage();
  WriteFile(loadFrom, earlier);
  ASSERT_EQ(chmod(loadFrom.c_str(), writable ? 0644 : 0444), 0);
  // Noted before the start. The same inode afterwards shows that the file was written in place or
  // left alone, since a new file moved to the path would bring its own.
  const ino_t inode = Lstat(loadFrom).st_ino;
  // The directory is closed after the earlier file is in it, because mode 0555 would refuse that
  // file too. It is opened again after the start, when the capability is back.
  ASSERT_EQ(chmod(lib.mods().c_str(), 0555), 0);
  {
    ScopedPermissionsApply permissions;
    ASSERT_TRUE(permissions.ok());
    lib.PreLoad();
  }
  chmod(lib.mods().c_str(), 0755);

  // No earlier bass_ssl.so exists, so there is nothing to update in place and this warning is
  // expected in both cases. The start goes on without that file.
  const LogLine sslRefused{5, "Sonarch", "Could not write " + sslPath + ": Permission denied"};
  if (writable) {
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{5, "Sonarch",
                                                "Could not create a new file beside " + loadFrom +
                                                    " (Permission denied): updated it in place"},
                                               sslRefused,
                                               kTrying,
                                               kInitialized}));
    EXPECT_TRUE(ReadFile(loadFrom) == ReadFile(BASS_STUB_LIBRARY));
  } else {
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                             {5, "Sonarch", "Could not write " + loadFrom + ": Permission denied"},
                             sslRefused,
                             kTrying,
                             kInitialized}));
    // The earlier image ends in a tail that this start's image lacks, so equality proves that the
    // old bytes stayed. The five BASS calls checked below show that this older library was loaded
    // and started.
    EXPECT_TRUE(ReadFile(loadFrom) == earlier);
  }
  EXPECT_EQ(Lstat(loadFrom).st_ino, inode);
  EXPECT_EQ(ListDirectory(lib.mods()), std::vector<std::string>{"sonarch.so"});
  void* bass = lib.LoadedBass();
  ASSERT_NE(bass, nullptr);
  EXPECT_EQ(BassCalls(bass).size(), 5u);
  EXPECT_EQ(KivoStub_CreatedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EarlierFile, AnUnwritableDirectory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Writable" : "ReadOnly");
                         });

// A file size limit below the image: the install fails with EFBIG before it
// writes or preallocates anything, which would raise SIGXFSZ, whether or
// not the storage can preallocate.
class AFileSizeLimit : public StartUp, public testing::WithParamInterface<int> {};

// The parameter is the error that fallocate is made to answer, with 0 leaving it alone. The check
// against the limit has to come first in both cases, so the expected result is the same.
TEST_P(AFileSizeLimit, FailsTheInstallBeforeAnyWriteAndKeepsTheEarlierFile) {
  FreshLibrary lib = Prepare("cut-short");
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  const std::string sslPath = lib.mods() + "/bass_ssl.so";
  const std::string earlier = EarlierImage();
  WriteFile(loadFrom, earlier);
  const size_t imageSize = ReadFile(BASS_STUB_LIBRARY).size();
  const size_t sslSize = ReadFile(BASS_SSL_STUB_LIBRARY).size();
  WatchWrites(lib.mods());
  FailWatchedFallocate(GetParam());
  {
    // One byte below the image is the highest limit that is still too low. The scope ends right
    // after the start, so the limit does not touch the files that the test itself handles later.
    ScopedFileSizeLimit limit(imageSize - 1);
    lib.PreLoad();
  }

  std::vector<LogLine> expected = {
      {5, "Sonarch", "Could not write " + loadFrom + ": File too large"}};
  // The SSL image meets the same limit but has a size of its own. If it is larger than imageSize -
  // 1 it is refused as well; otherwise it is installed, and the checks below require it whole.
  if (sslSize > imageSize - 1)
    expected.push_back({5, "Sonarch", "Could not write " + sslPath + ": File too large"});
  expected.insert(expected.end(), {kTrying, kInitialized});
  EXPECT_EQ(TakeLog(), expected);
  // Writes for bass_ssl.so are let through here, because that image may fit under the limit.
  for (const FileWrite& w : TakeWrites())
    EXPECT_NE(w.file, "sonarch.so");
  EXPECT_TRUE(ReadFile(loadFrom) == earlier);
  std::vector<std::string> names = {"sonarch.so"};
  if (sslSize <= imageSize - 1) {
    EXPECT_TRUE(ReadFile(sslPath) == ReadFile(BASS_SSL_STUB_LIBRARY));
    // Goes to the front because the listing is compared in sorted order, where "bass_ssl.so"
    // precedes "sonarch.so".
    names.insert(names.begin(), "bass_ssl.so");
  }
  EXPECT_EQ(ListDirectory(lib.mods()), names);
  ASSERT_NE(lib.LoadedBass(), nullptr);
  EXPECT_EQ(KivoStub_CreatedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Fallocate, AFileSizeLimit, testing::Values(0, EOPNOTSUPP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Preallocated" : "Unsupported");
                         });

TEST_F(StartUp, ASymbolicLinkAtThePathIsReplacedNotWrittenThrough) {
  FreshLibrary lib = Prepare("symlink");
  const std::string victim = lib.dir() + "/victim";
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  WriteFile(victim, "not to be overwritten");
  ASSERT_EQ(symlink(victim.c_str(), loadFrom.c_str()), 0);

  lib.PreLoad();

  EXPECT_EQ(ReadFile(victim), "not to be overwritten");
  struct stat st;
  // stat would follow a link and report the victim as a regular file, so it could not tell whether
  // the link is still there.
  ASSERT_EQ(lstat(loadFrom.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(ReadFile(loadFrom) == ReadFile(BASS_STUB_LIBRARY));
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
}

TEST_F(StartUp, ADirectoryEndingInASlashKeepsTheDoubledSeparator) {
  FreshLibrary lib = Prepare("slash");
  // The directory text and "/sonarch.so" are joined as they are, so "mods/" gives
  // "mods//sonarch.so". The kernel reads a doubled slash as one, which is why the listing below
  // shows the files in their usual place.
  KivoStub_SetModDirectory((lib.mods() + "/").c_str());
  lib.PreLoad();

  EXPECT_EQ(*lib.Get<std::string>("loadFrom"), lib.mods() + "//sonarch.so");
  EXPECT_EQ(*lib.Get<std::string>("loadSSLFrom"), lib.mods() + "//bass_ssl.so");
  EXPECT_EQ(ListDirectory(lib.mods()), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
}

TEST_F(StartUp, WithoutTheLoaderInterfaceItStopsWithOneErrorLine) {
  // Has to come before Prepare: the library asks for the interface while it is being loaded, so
  // hiding it just before PreLoad would be too late. The check of kivo ahead of PreLoad relies on
  // this.
  KivoStub_HideLoaderInterface(true);
  FreshLibrary lib = Prepare("no-loader-interface");
  EXPECT_EQ(*lib.Get<KivoInterface*>("kivo"), nullptr);
  lib.PreLoad();

  EXPECT_EQ(TakeLog(),
            (std::vector<LogLine>{{6, "Sonarch", "The Kivo loader offers no \"KivoInterface\""}}));
  EXPECT_EQ(ListDirectory(lib.mods()), std::vector<std::string>{});
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
}

// No text, or an empty one, which would put the files into the root
// directory.
class WithoutAModDirectory : public StartUp, public testing::WithParamInterface<const char*> {};

TEST_P(WithoutAModDirectory, ItStopsWithOneErrorLine) {
  FreshLibrary lib = Prepare("no-directory");
  // Replaces the directory that Prepare has just set, so the order of these two calls matters. The
  // watch then covers the whole file system, since the usual one on mods would miss a write to
  // "/sonarch.so".
  KivoStub_SetModDirectory(GetParam());
  WatchWrites("/");
  lib.PreLoad();

  EXPECT_EQ(TakeLog(),
            (std::vector<LogLine>{{6, "Sonarch", "The Kivo loader gave no mod directory"}}));
  EXPECT_EQ(TakeWrites().size(), 0u);
  EXPECT_EQ(*lib.Get<std::string>("loadFrom"), "");
  EXPECT_EQ(KivoStub_LookupCount(), 0u);
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
}

const char* const kNoDirectory[] = {nullptr, ""};
INSTANTIATE_TEST_SUITE_P(Texts, WithoutAModDirectory, testing::ValuesIn(kNoDirectory),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param == nullptr ? "Null" : "Empty");
                         });

class WithoutAStartUpFunction : public StartUp, public testing::WithParamInterface<const char*> {};

TEST_P(WithoutAStartUpFunction, ItStopsWithOneErrorLineAndCallsNothing) {
  FreshLibrary lib = Prepare("no-function");
  KivoStub_HideSymbol(GetParam());
  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                           {6, "Sonarch", std::string("The BASS library lacks ") + GetParam()}}));
  // The whole table is looked up even when a needed function is missing, so the check for the
  // needed ones comes after the table is filled and not in the middle of it.
  EXPECT_EQ(LookedUp(), AllNames());
  void* bass = lib.LoadedBass();
  ASSERT_NE(bass, nullptr);
  // BASS_ErrorGetCode is called only when BASS_Init fails, yet its absence stops the start as
  // well. All four functions are therefore checked before the first call, and not when each one's
  // turn comes.
  EXPECT_EQ(BassCalls(bass).size(), 0u);
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Functions, WithoutAStartUpFunction,
                         testing::Values("BASS_SetConfigPtr", "BASS_SetConfig", "BASS_Init",
                                         "BASS_ErrorGetCode"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The start-up does not call BASS_ChannelPlay itself, so its absence is not logged, and BASS is
// still published. Whoever uses the table has to expect a null entry; the neighbouring
// BASS_ChannelPause shows that one miss does not spoil the others.
TEST_F(StartUp, AnyOtherMissingFunctionOnlyLeavesItsEntryNull) {
  FreshLibrary lib = Prepare("no-channel-play");
  KivoStub_HideSymbol("BASS_ChannelPlay");
  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  EXPECT_EQ(*lib.Get<void*>("BASS_ChannelPlay"), nullptr);
  EXPECT_NE(*lib.Get<void*>("BASS_ChannelPause"), nullptr);
  EXPECT_EQ(KivoStub_CreatedCount(), 1u);
}

// --- What is at the paths before the start ---

// A modification time long past, which a rewrite would not keep.
constexpr time_t kLongAgo = 1000000000;

// AT_SYMLINK_NOFOLLOW makes this age a link and not the file behind it. A path where nothing
// exists is silently left alone, which the tests of near copies rely on.
void AgeFile(const std::string& path) {
  const timespec times[2] = {{kLongAgo, 0}, {kLongAgo, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST_F(StartUp, FilesThatHoldTheImagesAlreadyAreKeptAndNothingIsWritten) {
  FreshLibrary lib = Prepare("identical");
  const std::string paths[] = {lib.mods() + "/sonarch.so", lib.mods() + "/bass_ssl.so"};
  WriteFile(paths[0], ReadFile(BASS_STUB_LIBRARY));
  WriteFile(paths[1], ReadFile(BASS_SSL_STUB_LIBRARY));
  struct stat before[2];
  for (int i = 0; i < 2; ++i) {
    AgeFile(paths[i]);
    before[i] = Lstat(paths[i]);
  }
  // The watch begins after the test has put its own files in place, so their writes are not
  // counted against the start-up.
  WatchWrites(lib.mods());
  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  EXPECT_EQ(TakeWrites().size(), 0u);
  for (int i = 0; i < 2; ++i) {
    // Two different mistakes are ruled out here: a new file with the same bytes would change the
    // inode, and rewriting the old file in place would change its modification time.
    const struct stat after = Lstat(paths[i]);
    EXPECT_EQ(after.st_ino, before[i].st_ino) << paths[i];
    EXPECT_EQ(after.st_mtime, kLongAgo) << paths[i];
  }
  EXPECT_EQ(ListDirectory(lib.mods()), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
  EXPECT_EQ(KivoStub_CreatedCount(), 1u);
}

// Puts something at `path` made from this build's `image`; `elsewhere` is
// free for a file that it links to.
struct AlmostTheImage {
  const char* name;
  // The image is taken by value, so a case can alter its copy without touching the one that the
  // test compares with afterwards.
  void (*place)(const std::string& path, std::string image, const std::string& elsewhere);
};

const AlmostTheImage kAlmostTheImage[] = {
    {"OneByteDiffersInTheMiddle",
     [](const std::string& path, std::string image, const std::string&) {
       // Flipping one bit in the middle keeps the size, the beginning and the end the same, so
       // nothing short of comparing the contents can notice it.
       image[image.size() / 2] ^= 1;
       WriteFile(path, image);
     }},
    {"OneByteShort",
     [](const std::string& path, std::string image, const std::string&) {
       image.pop_back();
       WriteFile(path, image);
     }},
    {"OneByteAdded", [](const std::string& path, std::string image,
                        const std::string&) { WriteFile(path, image + '\0'); }},
    {"SymbolicLinkToTheSameBytes",
     [](const std::string& path, std::string image, const std::string& elsewhere) {
       WriteFile(elsewhere, image);
       symlink(elsewhere.c_str(), path.c_str());
     }},
    {"HardLinkToTheSameBytes",
     [](const std::string& path, std::string image, const std::string& elsewhere) {
       // The path is then a regular file with the right bytes, and just its link count of 2 gives
       // it away. Writing into it would change the other name's contents as well, so it has to be
       // replaced.
       WriteFile(elsewhere, image);
       link(elsewhere.c_str(), path.c_str());
     }},
};

void PrintTo(const AlmostTheImage& c, std::ostream* os) { *os << c.name; }

class AlmostTheImageAtThePath : public StartUp,
                                public testing::WithParamInterface<AlmostTheImage> {};

TEST_P(AlmostTheImageAtThePath, IsReplacedByTheImage) {
  FreshLibrary lib = Prepare("almost");
  const std::string path = lib.mods() + "/sonarch.so";
  const std::string elsewhere = lib.dir() + "/elsewhere.so";
  const std::string image = ReadFile(BASS_STUB_LIBRARY);
  GetParam().place(path, image, elsewhere);
  const struct stat placed = Lstat(path);
  // Lstat answers inode 0 when nothing is there, so this stops the test if the case failed to
  // place its file or link.
  ASSERT_NE(placed.st_ino, 0u);
  // Only the two link cases have created this file. Its old modification time is what shows, at
  // the end, that the start-up did not write through the link.
  AgeFile(elsewhere);
  WatchWrites(lib.mods());
  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  const struct stat now = Lstat(path);
  EXPECT_TRUE(S_ISREG(now.st_mode));
  // A single link means that the installed file is shared with no other name, which is what sets
  // it apart from the hard link placed before.
  EXPECT_EQ(now.st_nlink, 1u);
  EXPECT_NE(now.st_ino, placed.st_ino);
  EXPECT_TRUE(ReadFile(path) == image);
  const std::vector<FileWrite> writes = TakeWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].file, "sonarch.so");
  // What a link led to is untouched.
  if (access(elsewhere.c_str(), F_OK) == 0) {
    EXPECT_TRUE(ReadFile(elsewhere) == image);
    EXPECT_EQ(Lstat(elsewhere).st_mtime, kLongAgo);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AlmostTheImageAtThePath, testing::ValuesIn(kAlmostTheImage),
                         [](const testing::TestParamInfo<AlmostTheImage>& info) {
                           return std::string(info.param.name);
                         });

// --- Install faults ---

TEST_F(StartUp, AWriteThatAnswersZeroFailsTheInstallInsteadOfLooping) {
  FreshLibrary lib = Prepare("write-zero");
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  const std::string earlier = EarlierImage();
  WriteFile(loadFrom, earlier);
  WatchWrites(lib.mods());
  // An answer of 0 reports no error and no progress, so a loop that waits for the remaining bytes
  // would run for good. The start-up has to treat it as an input/output error.
  AnswerZeroToWatchedWrites(true);
  lib.PreLoad();
  AnswerZeroToWatchedWrites(false);

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                           {5, "Sonarch", "Could not write " + loadFrom + ": Input/output error"},
                           {5, "Sonarch",
                            "Could not write " + lib.mods() + "/bass_ssl.so: Input/output error"},
                           kTrying,
                           kInitialized}));
  std::vector<std::string> written;
  for (const FileWrite& w : TakeWrites())
    written.push_back(w.file);
  // One attempt for each file: the first zero ends that install, and the next file is still tried.
  EXPECT_EQ(written, (std::vector<std::string>{"sonarch.so", "bass_ssl.so"}));
  EXPECT_TRUE(ReadFile(loadFrom) == earlier);
  EXPECT_EQ(ListDirectory(lib.mods()), std::vector<std::string>{"sonarch.so"});
}

// Storage that cannot preallocate is written without; any other failure of
// the preallocation is one the write would meet too, and fails the install.
struct FallocateFailure {
  int error;
  // True where the install has to go on without preallocation, false where it has to fail and
  // leave the earlier file as it was.
  bool installs;
};

void PrintTo(const FallocateFailure& f, std::ostream* os) { *os << strerrorname_np(f.error); }

class WhenFallocateFails : public StartUp, public testing::WithParamInterface<FallocateFailure> {};

TEST_P(WhenFallocateFails, TheInstallGoesOnOnlyWhereStorageCannotPreallocate) {
  FreshLibrary lib = Prepare("fallocate");
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  const std::string sslPath = lib.mods() + "/bass_ssl.so";
  const std::string earlier = EarlierImage();
  WriteFile(loadFrom, earlier);
  WatchWrites(lib.mods());
  FailWatchedFallocate(GetParam().error);
  lib.PreLoad();

  const std::vector<FileWrite> writes = TakeWrites();
  if (GetParam().installs) {
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
    EXPECT_TRUE(ReadFile(loadFrom) == ReadFile(BASS_STUB_LIBRARY));
    EXPECT_TRUE(ReadFile(sslPath) == ReadFile(BASS_SSL_STUB_LIBRARY));
    EXPECT_EQ(ListDirectory(lib.mods()), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
  } else {
    const std::string reason = strerror(GetParam().error);
    EXPECT_EQ(TakeLog(),
              (std::vector<LogLine>{{5, "Sonarch", "Could not write " + loadFrom + ": " + reason},
                                    {5, "Sonarch", "Could not write " + sslPath + ": " + reason},
                                    kTrying,
                                    kInitialized}));
    // Preallocation comes before the first write, so when it fails for one of these reasons, not a
    // byte has been written and there is nothing to undo.
    EXPECT_EQ(writes.size(), 0u);
    EXPECT_TRUE(ReadFile(loadFrom) == earlier);
    EXPECT_EQ(ListDirectory(lib.mods()), std::vector<std::string>{"sonarch.so"});
  }
}

// The first three mean that the system or the storage does not offer preallocation. The others
// report a full disk, a used-up quota and a failing device.
const FallocateFailure kFallocateFailures[] = {
    {EOPNOTSUPP, true}, {ENOSYS, true},  {EINVAL, true},
    {ENOSPC, false},    {EDQUOT, false}, {EIO, false},
};
INSTANTIATE_TEST_SUITE_P(Errors, WhenFallocateFails, testing::ValuesIn(kFallocateFailures),
                         [](const testing::TestParamInfo<FallocateFailure>& info) {
                           return std::string(strerrorname_np(info.param.error));
                         });

// Only the hidden, marked names of an install's temporary files are debris;
// a player's backups beside the files, of any pattern, stay.
TEST_F(StartUp, ItRemovesTheTemporaryFilesOfAKilledInstallAndNothingElse) {
  FreshLibrary lib = Prepare("leftovers");
  const std::string& mods = lib.mods();
  // This is the full form of a temporary name: a dot, the name of an installed file, ".tmp-" and
  // six letters or digits.
  for (const char* name : {".sonarch.so.tmp-AbC123", ".bass_ssl.so.tmp-xyZ789"})
    WriteFile(mods + "/" + name, "half an image");
  const std::string victim = lib.dir() + "/victim";
  WriteFile(victim, "not to be removed");
  // Near misses of that form: a missing or second leading dot, another file's name, five or seven
  // characters at the end or none, a hyphen among the six, an underscore for the hyphen, and an X
  // where the dot before "tmp" belongs. A looser pattern would delete at least one of them.
  const std::vector<std::string> players = {
      "sonarch.so.backup",       "bass_ssl.so.broken",     "sonarch.so.old123",
      "sonarch.so.BACKUP",       "sonarch.so.AbC123",      "bass_ssl.so.xyZ789",
      ".sonarch.so.before",      ".sonarch.so.tmp-AbC12",  ".sonarch.so.tmp-AbC1234",
      ".sonarch.so.tmp-AbC12-",  "sonarch.so.tmp-AbC123",  ".sonarch.so.tmp_AbC123",
      ".other.so.tmp-AbC123",    ".sonarch.soXtmp-AbC123", ".bass_ssl.so.tmp-",
      "..sonarch.so.tmp-AbC123",
  };
  for (const std::string& name : players)
    WriteFile(mods + "/" + name, "someone else's");
  // A directory and a symbolic link of the right form.
  ASSERT_EQ(mkdir((mods + "/.sonarch.so.tmp-Dir123").c_str(), 0755), 0);
  // The name fits, but this is a link and the entry before it a directory. Both have to stay,
  // because only regular files are removed; the victim's text shows that the link was not followed
  // either.
  ASSERT_EQ(symlink(victim.c_str(), (mods + "/.bass_ssl.so.tmp-Lnk123").c_str()), 0);
  std::vector<std::string> kept = players;
  kept.insert(kept.end(),
              {".sonarch.so.tmp-Dir123", ".bass_ssl.so.tmp-Lnk123", "sonarch.so", "bass_ssl.so"});
  // The listing comes back sorted, so the expected names have to be sorted too; those with a
  // leading dot come first.
  std::sort(kept.begin(), kept.end());

  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  EXPECT_EQ(ListDirectory(mods), kept);
  EXPECT_EQ(ReadFile(victim), "not to be removed");
  for (const std::string& name : players)
    EXPECT_EQ(ReadFile(mods + "/" + name), "someone else's") << name;
}

// Where a FIFO cannot be replaced, it is not loaded either: the dynamic
// linker's open would wait for a writer for good.
TEST_F(StartUp, AFifoThatCannotBeReplacedIsNotLoaded) {
  FreshLibrary lib = Prepare("fifo-kept");
  const std::string loadFrom = lib.mods() + "/sonarch.so";
  // The FIFO has to be made while the directory still accepts new entries. It can then be neither
  // replaced nor removed, so the start-up finds it at the path when it is about to load BASS.
  ASSERT_EQ(mkfifo(loadFrom.c_str(), 0644), 0);
  ASSERT_EQ(chmod(lib.mods().c_str(), 0555), 0);
  {
    ScopedPermissionsApply permissions;
    ASSERT_TRUE(permissions.ok());
    lib.PreLoad();
  }
  chmod(lib.mods().c_str(), 0755);

  // The same three steps as with a directory at the path, with a different reason in the first. If
  // the type were not checked before loading, the test would hang here instead of failing.
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                           {5, "Sonarch", "Could not write " + loadFrom + ": Permission denied"},
                           {6, "Sonarch", "Failed to load BASS library!"},
                           {4, "Sonarch", loadFrom + " is not a regular file"}}));
  EXPECT_EQ(KivoStub_LookupCount(), 0u);
  EXPECT_EQ(KivoStub_CreatedCount(), 0u);
}

// A FIFO at either path is no file to compare, and opening it must not wait
// for a writer: it is replaced like any other file.
TEST_F(StartUp, AFifoAtEitherPathIsReplacedWithoutWaiting) {
  FreshLibrary lib = Prepare("fifo");
  const std::string paths[] = {lib.mods() + "/sonarch.so", lib.mods() + "/bass_ssl.so"};
  for (const std::string& path : paths)
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // That this call returns is part of the test: a plain open of a FIFO for reading waits until
  // somebody opens it for writing, and nobody does.
  lib.PreLoad();

  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized}));
  EXPECT_TRUE(ReadFile(paths[0]) == ReadFile(BASS_STUB_LIBRARY));
  EXPECT_TRUE(ReadFile(paths[1]) == ReadFile(BASS_SSL_STUB_LIBRARY));
  EXPECT_EQ(KivoStub_CreatedCount(), 1u);
}

TEST_F(StartUp, ATemporaryFileHeldLockedStaysUntilItIsReleased) {
  FreshLibrary first = Prepare("held");
  const std::string mods = first.mods();
  const std::string held = mods + "/.sonarch.so.tmp-Held12";
  WriteFile(held, "still being written");
  // flock locks belong to open file descriptions: this one conflicts with
  // the start-up's though both are in this process.
  const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The test holds the lock on the thread that runs PreLoad, so the start-up has to try for it
  // without waiting. A blocking attempt would not return.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  first.PreLoad();
  EXPECT_EQ(ListDirectory(mods),
            (std::vector<std::string>{".sonarch.so.tmp-Held12", "bass_ssl.so", "sonarch.so"}));
  // Closing the one descriptor of this open file releases the lock, and the name becomes ordinary
  // debris for the next start.
  close(fd);

  FreshLibrary next = Prepare("held-next");
  // Prepare has pointed the loader at the new copy's own directory. It is turned back to the first
  // one, where the released file lies.
  KivoStub_SetModDirectory(mods.c_str());
  next.PreLoad();
  EXPECT_EQ(ListDirectory(mods), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
  // The log was not emptied between the two starts, so it holds the lines of both. The file that
  // was held leaves no line of its own.
  EXPECT_EQ(TakeLog(), (std::vector<LogLine>{kTrying, kInitialized, kTrying, kInitialized}));
}

// Starts in processes of their own, released together on one directory:
// each must find whatever the others leave whole, and none may take
// another's temporary file for debris.
TEST_F(StartUp, ConcurrentStartsEachStartAndLeaveTheImagesAndNothingElse) {
#ifdef SONARCH_TESTS_WITHOUT_FORK
  GTEST_SKIP() << "the emulator hangs in the child of a fork";
#endif
  constexpr int kRounds = 4;
  constexpr int kStarts = 3;
  FreshLibrary owner = Prepare("concurrent");
  const std::string mods = owner.mods();
  const std::string bassImage = ReadFile(BASS_STUB_LIBRARY);
  const std::string sslImage = ReadFile(BASS_SSL_STUB_LIBRARY);
  for (int round = 0; round < kRounds; ++round) {
    // Every other round, an earlier start's different files for all to replace.
    unlink((mods + "/sonarch.so").c_str());
    unlink((mods + "/bass_ssl.so").c_str());
    if (round % 2 == 1) {
      WriteFile(mods + "/sonarch.so", EarlierImage());
      WriteFile(mods + "/bass_ssl.so", sslImage + "from an earlier start");
    }
    std::vector<FreshLibrary> starts;
    for (int i = 0; i < kStarts; ++i) {
      // The copies are loaded in the parent, one for each child, so that the children have nothing
      // left to do but start. They get no mods directory of their own because they share the
      // owner's.
      starts.push_back(Prepare("concurrent-start", false));
      ASSERT_TRUE(starts.back().loaded());
    }
    // Each Prepare above has set a directory of its own, so the shared one is set last, right
    // before the forks that hand it to the children.
    KivoStub_SetModDirectory(mods.c_str());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const FreshLibrary& start : starts) {
      const pid_t child = fork();
      if (child == 0) {
        // A read reports the end of the file only when all writing ends are closed. A child that
        // kept its inherited copy open would wait for itself.
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1); // the end of file releases all at once
        start.PreLoad();
        // _exit leaves out the exit handlers and static destructors inherited from the test
        // program. The child's log is its own copy, so the comparison is made here and passed on
        // as the exit status.
        _exit(TakeLog() == std::vector<LogLine>{kTrying, kInitialized} ? 0 : 1);
      }
      ASSERT_GT(child, 0);
      children.push_back(child);
    }
    close(go[0]);
    // This closes the last writing end, so all the waiting children see the end of the file and
    // start at nearly the same moment.
    close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // WIFEXITED tells a child that ended by a signal from one that exited. All the children are
      // waited for before the directory is examined, so no temporary file can still be in use.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(ListDirectory(mods), (std::vector<std::string>{"bass_ssl.so", "sonarch.so"}));
    EXPECT_TRUE(ReadFile(mods + "/sonarch.so") == bassImage) << "round " << round;
    EXPECT_TRUE(ReadFile(mods + "/bass_ssl.so") == sslImage) << "round " << round;
  }
}

// --- The order of everything, as one timeline ---

// Log lines, the loader's records, the watched writes and the BASS
// stand-in's records, each stamped from KivoStub_Tick, in one order.
struct Event {
  size_t tick;
  std::string what;
};

// At namespace scope because the observer is a plain function and cannot carry a list of its own.
// Timeline empties it.
std::vector<Event> loggedEvents;

// Takes its tick when the line arrives, so it can be ordered against writes and calls. What the
// dynamic linker says differs between systems, so everything after the fixed opening becomes
// "...", and the expected lists can name the line.
void NoteLogLine(const LogLine& line) {
  const char* linker = "The dynamic linker says: ";
  const std::string text =
      line.text.rfind(linker, 0) == 0 ? std::string(linker) + "..." : line.text;
  loggedEvents.push_back({KivoStub_Tick(), line.tag + ": " + text});
}

// Runs of one event shown once; a run of look-ups as their count.
std::vector<std::string> Timeline(void* bass) {
  std::vector<Event> events;
  events.swap(loggedEvents);
  for (const FileWrite& w : TakeWrites())
    events.push_back({w.tick, "write " + w.file});
  for (size_t i = 0; i < KivoStub_LoaderCallCount(); ++i) {
    const KivoStubLoaderCall* call = KivoStub_LoaderCall(i);
    std::string what = call->operation;
    // The argument is added where it tells events apart, as in "LookupLibrary libGTASA.so". It is
    // left out for LookupSymbol, because different names would keep the look-ups from forming one
    // run.
    if (call->argument[0] != '\0' && what != "LookupSymbol")
      what.append(" ").append(call->argument);
    events.push_back({call->tick, what});
  }
  if (bass != nullptr) {
    auto loadTick =
        reinterpret_cast<decltype(&BassStub_LoadTick)>(dlsym(bass, "BassStub_LoadTick"));
    events.push_back({loadTick != nullptr ? loadTick() : 0, "load sonarch.so"});
    for (const BassStubCall& call : BassCalls(bass)) {
      std::string what = call.name;
      // The prefix fits both BASS_SetConfig and BASS_SetConfigPtr, so each shows its first
      // argument, for example "BASS_SetConfigPtr 16". Without that number, two settings in a row
      // would merge into one run.
      if (what.rfind("BASS_SetConfig", 0) == 0)
        what.append(" ").append(std::to_string(call.args[0]));
      events.push_back({call.tick, what});
    }
  }
  // The events were collected source by source and have to be put into the order of their ticks. A
  // stable sort keeps events with equal ticks in the order they were collected, so the result is
  // the same on each run.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  std::vector<std::string> timeline;
  // Three "write sonarch.so" events in a row become one line, because the number of writes an
  // image takes is of no interest here. A run is at least 1 long, so the loop moves on each time.
  for (size_t i = 0; i < events.size();) {
    size_t run = 1;
    while (i + run < events.size() && events[i + run].what == events[i].what)
      ++run;
    const bool counted = run > 1 && events[i].what == "LookupSymbol";
    timeline.push_back(events[i].what + (counted ? " x" + std::to_string(run) : ""));
    i += run;
  }
  return timeline;
}

// "x86" is a count and not a processor: 86 look-ups in a row, one for each function of the table.
// Adding or removing a function changes this number. The list also fixes that sonarch.so is loaded
// before bass_ssl.so is written.
const std::vector<std::string> kUpToTheLookUps = {"LookupLibrary libGTASA.so",
                                                  "ModDirectory",
                                                  "write sonarch.so",
                                                  "load sonarch.so",
                                                  "write bass_ssl.so",
                                                  "LookupSymbol x86",
                                                  "Sonarch: Trying to initialize BASS...",
                                                  "BASS_SetConfigPtr 16",
                                                  "BASS_SetConfigPtr 64",
                                                  "BASS_SetConfig 21",
                                                  "BASS_SetConfig 11",
                                                  "BASS_Init"};

// Takes the first list by value and extends that copy, so the shared opening stays as it is for
// the other cases.
std::vector<std::string> Then(std::vector<std::string> start, std::vector<std::string> rest) {
  start.insert(start.end(), rest.begin(), rest.end());
  return start;
}

struct TimelineCase {
  const char* name;
  const char* bassSettings; // SONARCH_BASS_STUB, or null
  bool directoryInTheWay;   // a directory at the BASS file's path
  // A function instead of a list, because some expected lines contain the mods path, which is not
  // known until the test runs. The lambdas below capture nothing, so they convert to this pointer.
  std::vector<std::string> (*expected)(const std::string& mods);
};

const TimelineCase kTimelines[] = {
    {"GoodStart", nullptr, false,
     [](const std::string&) {
       return Then(kUpToTheLookUps, {"CreateInterface BASS", "Sonarch: BASS initialized!"});
     }},
    {"InitFails", "Init=0,ErrorGetCode=23", false,
     [](const std::string&) {
       return Then(kUpToTheLookUps, {"BASS_ErrorGetCode",
                                     "Sonarch: Failed to initialize BASS library! Error Code: 23"});
     }},
    {"LoadFails", nullptr, true,
     [](const std::string& mods) {
       // The write comes before the refusal: the image is written first, and the directory stands
       // in the way only when it has to take its place. Nothing follows the failed load, neither a
       // write for bass_ssl.so nor a look-up.
       return std::vector<std::string>{"LookupLibrary libGTASA.so",
                                       "ModDirectory",
                                       "write sonarch.so",
                                       "Sonarch: Could not write " + mods +
                                           "/sonarch.so: Is a directory",
                                       "Sonarch: Failed to load BASS library!",
                                       "Sonarch: " + mods + "/sonarch.so is not a regular file"};
     }},
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class StartUpOrder : public StartUp, public testing::WithParamInterface<TimelineCase> {};

TEST_P(StartUpOrder, InstallsLoadsConfiguresAndPublishesInThatOrder) {
  const TimelineCase& c = GetParam();
  FreshLibrary lib = Prepare("timeline");
  if (c.directoryInTheWay) {
    // Made before the watch and the observer are switched on, and before the start, which has to
    // find the path taken.
    ASSERT_EQ(mkdir((lib.mods() + "/sonarch.so").c_str(), 0755), 0);
  }
  if (c.bassSettings != nullptr) setenv("SONARCH_BASS_STUB", c.bassSettings, 1);
  // Drops what an earlier test may have left, since the list is not part of the fixture's reset.
  // The observer itself is taken off again by ResetLoader.
  loggedEvents.clear();
  ObserveLog(NoteLogLine);
  WatchWrites(lib.mods());
  lib.PreLoad();
  unsetenv("SONARCH_BASS_STUB");

  EXPECT_EQ(Timeline(lib.LoadedBass()), c.expected(lib.mods()));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpOrder, testing::ValuesIn(kTimelines),
                         [](const testing::TestParamInfo<TimelineCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
