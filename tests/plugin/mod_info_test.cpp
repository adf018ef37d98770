/*
 * Checks how the ModInfo constructor fills its fixed-size texts and four version numbers, and what
 * the library declares about itself. The constructor tests build their records through
 * FreshRecord, except for one that uses storage full of 0xAB bytes. The remaining tests read the
 * library's own record and dependency list through linked symbols, then find the same addresses
 * again with dlsym.
 */
#include "kit/mod_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

extern "C" {
extern ModInfo* modinfo;
ModInfo* __GetModInfo();
const ModDependency* __GetDepsList();
}

namespace {

// A record built in zeroed storage, as the library's own instance is.
struct FreshRecord {
  // Declared before info, so it is zeroed by the time the constructor runs in info's initializer.
  // Don't copy a FreshRecord: the copy's info would still point into the original's storage.
  alignas(ModInfo) unsigned char storage[sizeof(ModInfo)] = {};
  ModInfo* info;
  FreshRecord(const char* id, const char* name, const char* version, const char* author)
      : info(new (storage) ModInfo(id, name, version, author)) {}
};

struct VersionCase {
  const char* text;
  uint16_t major, minor, revision, build;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class VersionParsing : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionParsing, GivesFourNumbers) {
  const VersionCase& c = GetParam();
  FreshRecord r("id", "name", c.text, "author");
  EXPECT_EQ(r.info->major, c.major) << c.text;
  EXPECT_EQ(r.info->minor, c.minor) << c.text;
  EXPECT_EQ(r.info->revision, c.revision) << c.text;
  EXPECT_EQ(r.info->build, c.build) << c.text;
}

// A number ends at the first character that is not a digit, so "3.x" gives 3 and then 0. Leading
// spaces are skipped, a fifth number is ignored, and a value keeps its low 16 bits: 65537 - 65536
// = 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParsing,
    testing::Values(VersionCase{"1.1", 1, 1, 0, 0}, VersionCase{"1.0.2.1", 1, 0, 2, 1},
                    VersionCase{"1.2.3", 1, 2, 3, 0}, VersionCase{"1.2.3.4.5", 1, 2, 3, 4},
                    VersionCase{"7", 7, 0, 0, 0}, VersionCase{"abc", 0, 0, 0, 0},
                    VersionCase{"", 0, 0, 0, 0}, VersionCase{"3.x", 3, 0, 0, 0},
                    VersionCase{"  42beta", 42, 0, 0, 0}, VersionCase{"65537", 1, 0, 0, 0},
                    VersionCase{"2.5-rc1", 2, 5, 0, 0}));

// A number that the constructor left unset would show the 0xAB fill here, where zeroed storage
// would hide it.
TEST(ModInfo, VersionWithoutMinorLeavesNoGarbageInDirtyStorage) {
  alignas(ModInfo) unsigned char storage[sizeof(ModInfo)];
  memset(storage, 0xAB, sizeof storage);
  auto* info = new (storage) ModInfo("id", "name", "7", "author");
  EXPECT_EQ(info->major, 7);
  EXPECT_EQ(info->minor, 0);
  EXPECT_EQ(info->revision, 0);
  EXPECT_EQ(info->build, 0);
}

TEST(ModInfo, LowerCasesOnlyTheAsciiLettersOfTheIdentifier) {
  // The last two bytes are the UTF-8 form of a capital E with an acute accent. They have to come
  // through unchanged, as do the digit, the dots and the hyphen.
  FreshRecord r("Net.Tavrix.SONARCH-2\xC3\x89", "Sonarch Name", "1", "Tavrix");
  EXPECT_STREQ(r.info->id, "net.tavrix.sonarch-2\xC3\x89");
  EXPECT_STREQ(r.info->name, "Sonarch Name");
  EXPECT_STREQ(r.info->author, "Tavrix");
}

TEST(ModInfo, CutsLongTextsToTheirFieldsAndPadsShortOnes) {
  // All three are cut to 47 characters, which leaves a byte for the terminator. The author, with
  // 48, is the shortest text that has to lose one.
  const std::string id(60, 'I'), name(50, 'n'), author(48, 'a');
  // The version is parsed from its cut copy: 20 spaces and "1.2" of "1.2.3.4".
  const std::string version = std::string(20, ' ') + "1.2.3.4";
  FreshRecord r(id.c_str(), name.c_str(), version.c_str(), author.c_str());
  EXPECT_EQ(std::string(r.info->id), std::string(47, 'i'));
  EXPECT_EQ(std::string(r.info->name), std::string(47, 'n'));
  EXPECT_EQ(std::string(r.info->author), std::string(47, 'a'));
  EXPECT_EQ(std::string(r.info->version), version.substr(0, 23));
  EXPECT_EQ(r.info->major, 1);
  EXPECT_EQ(r.info->minor, 2);
  // The full text has 27 characters and the copy keeps 23, so ".3.4" is gone before parsing and
  // both remaining numbers are 0.
  EXPECT_EQ(r.info->revision, 0);
  EXPECT_EQ(r.info->build, 0);

  FreshRecord shortText("ab", "c", "1", "d");
  for (size_t i = 2; i < sizeof shortText.info->id; ++i)
    EXPECT_EQ(shortText.info->id[i], '\0');
}

TEST(ModInfo, LibraryDeclaresItsIdentity) {
  ASSERT_NE(modinfo, nullptr);
  EXPECT_EQ(__GetModInfo(), modinfo);
  EXPECT_STREQ(modinfo->id, "net.tavrix.sonarch");
  EXPECT_STREQ(modinfo->name, "Sonarch");
  EXPECT_STREQ(modinfo->version, "1.1");
  EXPECT_STREQ(modinfo->author, "Tavrix");
  EXPECT_EQ(modinfo->major, 1);
  EXPECT_EQ(modinfo->minor, 1);
  EXPECT_EQ(modinfo->revision, 0);
  EXPECT_EQ(modinfo->build, 0);
}

TEST(ModInfo, DependencyListHoldsTheLoaderThenTheEmptyEntry) {
  const ModDependency* deps = __GetDepsList();
  ASSERT_NE(deps, nullptr);
  EXPECT_STREQ(deps[0].id, "net.tavrix.kivo");
  EXPECT_STREQ(deps[0].version, "1.0.2.1");
  // The end of the list is an entry of empty strings, not of null pointers, so a reader can look
  // at its first character without a null check.
  ASSERT_NE(deps[1].id, nullptr);
  ASSERT_NE(deps[1].version, nullptr);
  EXPECT_STREQ(deps[1].id, "");
  EXPECT_STREQ(deps[1].version, "");
}

TEST(ModInfo, EntryPointsAreFoundByTheirPlainNames) {
  // RTLD_NOLOAD gives a handle only if the library is already resident, so the look-ups below see
  // the same instance as the linked symbols. It still takes a reference, which dlclose gives back.
  void* lib = dlopen(SONARCH_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(dlsym(lib, "__GetModInfo"), reinterpret_cast<void*>(&__GetModInfo));
  EXPECT_EQ(dlsym(lib, "__GetDepsList"), reinterpret_cast<void*>(&__GetDepsList));
  // dlsym answers the address of the variable, not its value, so the record itself is one
  // dereference further.
  auto* record = static_cast<ModInfo**>(dlsym(lib, "modinfo"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, modinfo);
  dlclose(lib);
}

} // namespace
