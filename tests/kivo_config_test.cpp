// The stand-in loader's configuration service: INI files that a player can
// edit, read back as written, saved whole or not at all.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kivo/kivo.h"
#include "kivo_stub.h"

// Exercises the KivoConfig service, fetched by name through GetInterface, from both sides: the
// stores it keeps in memory and the .ini files it saves and loads. The fixture gives each test an
// emptied directory of its own and points the service there, so tests can plant, read and list
// files directly with the helpers below. Calls on the service are also recorded; KivoStub_Reset
// clears that record, and tests that count calls depend on it having run first.
extern "C" void* GetInterface(const char* name);

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary destroyed at the end of the statement, so the text is flushed and the
// file closed before the service opens it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names starting with a dot are left out, which drops the . and .. entries. A directory that
// cannot be opened gives an empty set.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

class KivoConfigService : public testing::Test {
protected:
  void SetUp() override {
    // mkdir makes one level at a time, so parents come first. Its result is ignored because the
    // directories may exist from an earlier run.
    mkdir(TEST_WORK_DIR, 0755);
    std::string base = std::string(TEST_WORK_DIR) + "/kivo_config";
    mkdir(base.c_str(), 0755);
    dir = base + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0755);
    // Leftovers would break tests that expect no file at first or compare the exact listing.
    for (const std::string& f : Files(dir))
      remove((dir + "/" + f).c_str());
    KivoStub_SetConfigDirectory(dir.c_str());
    KivoStub_Reset();
  }

  void TearDown() override { KivoStub_SetConfigDirectory(nullptr); }

  // Copying into a std::string makes comparisons look at the text and not the pointer. It needs
  // ReadValue to answer a missing key with an empty text, since a null could not be copied.
  std::string Read(void* store, const char* section, const char* key) {
    return service->ReadValue(store, section, key);
  }

  KivoConfig* service = static_cast<KivoConfig*>(GetInterface("KivoConfig"));
  std::string dir;
};

TEST_F(KivoConfigService, SavesAFileThatLoadsBackAsWritten) {
  ASSERT_NE(service, nullptr);
  void* store = service->CreateStore();
  EXPECT_TRUE(service->LoadStore(store, "game")); // no file yet: empty
  EXPECT_EQ(Read(store, "Audio", "Volume"), "");
  const std::string longValue(300, 'v'); // longer than inih's default line
  service->WriteValue(store, "Audio", "Volume", "5");
  service->WriteValue(store, "", "Loose", "before any section");
  service->WriteValue(store, "Display", "Title", "A; B # C = D");
  service->WriteValue(store, "Audio", "Long", longValue.c_str());
  service->WriteValue(store, "Audio", "Volume", "7");
  EXPECT_TRUE(service->SaveStore(store, "game"));

  // Sections and keys keep the order of their first write, so the second write of Volume changes
  // it in place, above Long. The loose value comes first although Volume was written before it,
  // because below a header it would belong to that section.
  const std::string expected = "Loose = before any section\n"
                               "\n[Audio]\n"
                               "Volume = 7\n"
                               "Long = " +
                               longValue +
                               "\n"
                               "\n[Display]\n"
                               "Title = A; B # C = D\n";
  EXPECT_EQ(ReadFile(dir + "/game.ini"), expected);
  EXPECT_EQ(Files(dir), std::set<std::string>{"game.ini"}); // no temporary file left
  struct stat st {};
  ASSERT_EQ(stat((dir + "/game.ini").c_str(), &st), 0);
  // A file made by mkstemp has mode 0600; the saved one has to be readable by others too.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A second store starts empty, so the values read from it must come from the file.
  void* again = service->CreateStore();
  EXPECT_TRUE(service->LoadStore(again, "game"));
  EXPECT_EQ(Read(again, "Audio", "Volume"), "7");
  EXPECT_EQ(Read(again, "", "Loose"), "before any section");
  EXPECT_EQ(Read(again, "Display", "Title"), "A; B # C = D");
  EXPECT_EQ(Read(again, "Audio", "Long"), longValue);
  EXPECT_EQ(Read(again, "audio", "volume"), ""); // names are exact
}

TEST_F(KivoConfigService, ReadsAFileThePlayerEdited) {
  // The text starts with a UTF-8 byte order mark. A hex escape takes in every hex digit behind it,
  // so the next character must not be one. The two [Audio] headers form one section: Muted from
  // the first is kept while Volume comes from the second.
  WriteFile(dir + "/edited.ini", "\xEF\xBB\xBF; settings\n"
                                 "# more notes\n"
                                 "[Audio]\n"
                                 "  Volume   =   11  \n"
                                 "Muted: 1\n"
                                 "\n"
                                 "[Audio]\n"
                                 "Volume = 12\n");
  void* store = service->CreateStore();
  EXPECT_TRUE(service->LoadStore(store, "edited"));
  EXPECT_EQ(Read(store, "Audio", "Volume"), "12"); // the later line wins
  EXPECT_EQ(Read(store, "Audio", "Muted"), "1");
}

TEST_F(KivoConfigService, ReloadingReplacesWhatWasInMemory) {
  void* store = service->CreateStore();
  // Written before the load, so a load that merely merged the file into the store would leave it
  // behind.
  service->WriteValue(store, "S", "gone", "1");
  WriteFile(dir + "/c.ini", "[S]\nkept = 2\n");
  EXPECT_TRUE(service->LoadStore(store, "c"));
  EXPECT_EQ(Read(store, "S", "gone"), "");
  EXPECT_EQ(Read(store, "S", "kept"), "2");
}

TEST_F(KivoConfigService, RefusesValuesThatWouldChangeOtherLines) {
  void* store = service->CreateStore();
  service->WriteValue(store, "S", "k", "kept");
  struct Case {
    const char *section, *key, *value;
  };
  // Saved as they are, these would read back as something else: a line break starts a new line, ]
  // closes the header early, = or : splits the key, and a leading [, ; or # turns the line into a
  // header or a comment.
  for (Case c : {Case{"S", "k", "two\nlines"}, Case{"S", "k", "cr\r"}, Case{"S\n[T]", "k", "v"},
                 Case{"S]x", "k", "v"}, Case{"S", "a=b", "v"}, Case{"S", "a:b", "v"},
                 Case{"S", "[k", "v"}, Case{"S", ";k", "v"}, Case{"S", "#k", "v"}}) {
    // Clearing the record makes the next write call 0 of 1. The store itself is not cleared: k
    // still holds its value after the loop.
    KivoStub_Reset();
    service->WriteValue(store, c.section, c.key, c.value);
    ASSERT_EQ(KivoStub_ConfigCallCount(), 1u);
    EXPECT_FALSE(KivoStub_ConfigCall(0)->result) << c.section << " " << c.key << " " << c.value;
    EXPECT_STREQ(KivoStub_ConfigCall(0)->value, c.value);
  }
  EXPECT_EQ(Read(store, "S", "k"), "kept");
  EXPECT_TRUE(service->SaveStore(store, "refused"));
  EXPECT_EQ(ReadFile(dir + "/refused.ini"), "[S]\nk = kept\n");
}

TEST_F(KivoConfigService, AnsweredTextsStayWhileOtherValuesAreWritten) {
  void* store = service->CreateStore();
  service->WriteValue(store, "S", "first", "short");
  const char* text = service->ReadValue(store, "S", "first");
  // Adds 200 keys to S and seven new sections, 0 to 6, so both collections grow. A text this short
  // may sit inside its std::string object and would move if that object were relocated.
  for (int i = 0; i < 200; ++i) {
    std::string name = std::to_string(i), section = std::to_string(i % 7);
    service->WriteValue(store, section.c_str(), name.c_str(), "x");
    service->WriteValue(store, "S", name.c_str(), "x");
  }
  EXPECT_STREQ(text, "short");
}

TEST_F(KivoConfigService, KeepsTheOldFileWhenItCannotSave) {
  void* store = service->CreateStore();
  service->WriteValue(store, "S", "k", "v");
  KivoStub_SetConfigDirectory((dir + "/missing").c_str());
  EXPECT_FALSE(service->SaveStore(store, "c"));
  KivoStub_SetConfigDirectory(dir.c_str());
  // An empty name and names with a slash are refused, and the listing below shows that no failed
  // save leaves a file behind.
  for (const char* name : {"", "sub/c", "/c"})
    EXPECT_FALSE(service->SaveStore(store, name)) << name;
  EXPECT_TRUE(Files(dir).empty());

  KivoStub_SetConfigDirectory(nullptr); // memory only
  EXPECT_FALSE(service->SaveStore(store, "c"));
  // A missing file loads as an empty store, but having no directory is a failure, and it leaves
  // the values in memory untouched.
  EXPECT_FALSE(service->LoadStore(store, "c"));
  EXPECT_EQ(Read(store, "S", "k"), "v");
}

TEST_F(KivoConfigService, RecordsEveryCall) {
  void* store = service->CreateStore();
  service->LoadStore(store, "rec");
  service->WriteValue(store, "S", "k", "v");
  service->ReadValue(store, "S", "k");
  service->SaveStore(store, "rec");
  struct Expected {
    const char *operation, *name, *section, *key, *value;
    bool result;
  };
  // Fields an operation does not use are recorded as empty texts, not null. For ReadValue the
  // value is the answer it gave, and loading succeeds although no such file exists yet.
  const Expected expected[] = {{"CreateStore", "", "", "", "", true},
                               {"LoadStore", "rec", "", "", "", true},
                               {"WriteValue", "", "S", "k", "v", true},
                               {"ReadValue", "", "S", "k", "v", true},
                               {"SaveStore", "rec", "", "", "", true}};
  ASSERT_EQ(KivoStub_ConfigCallCount(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const KivoStubConfigCall* c = KivoStub_ConfigCall(i);
    EXPECT_STREQ(c->operation, expected[i].operation);
    EXPECT_EQ(c->store, store);
    EXPECT_STREQ(c->name, expected[i].name);
    EXPECT_STREQ(c->section, expected[i].section);
    EXPECT_STREQ(c->key, expected[i].key);
    EXPECT_STREQ(c->value, expected[i].value);
    EXPECT_EQ(c->result, expected[i].result);
  }
  // The index one past the last call answers null.
  EXPECT_EQ(KivoStub_ConfigCall(std::size(expected)), nullptr);
  KivoStub_Reset();
  EXPECT_EQ(KivoStub_ConfigCallCount(), 0u);
}

} // namespace
