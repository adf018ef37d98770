// The stand-in loader's configuration service: INI files that a player can
// edit, read back as written, saved whole or not at all, and never lost.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

// As the service builds it: texts are bytes.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/config.h"
#include "kivo/kivo.h"
#include "kivo_stub.h"
#include "write_seam.h"

// Drives the KivoConfig service from outside and checks both what it answers and what it leaves on
// disk. The fixture gives a test its own directory, points the service at it and empties the call
// journal; the test then creates a store, loads, writes and saves it under a name such as "game",
// which becomes game.ini. Held and the journal show the state in memory, ReadFile and Files the
// state on disk. Failures are provoked with real links, locks and size limits, a replaced link()
// and a seam for writes. Directory, journal and hooks are shared by the whole process, so tests
// cannot run side by side in it.
extern "C" void* GetInterface(const char* name);

namespace {

// Reads bytes unchanged, so carriage returns and NULs survive. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // Replaces what the file held. The unnamed stream is closed at the end of the statement, so the
  // file is complete when the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// Hidden names included.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  // A directory that cannot be opened gives the same empty set as an empty one.
  // EveryFailedSaveSaysWhy counts on that for the directory it removes.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// While set, the next link() from this path first renames `renamedIn` over
// it: another writer's good file arriving at the worst moment.
std::string linkRaceFrom, linkRaceRenamedIn;

} // namespace

// Defined here with default visibility so that it can stand in for the C library's link(). With
// linkRaceFrom empty it merely passes the call on.
extern "C" __attribute__((visibility("default"))) int link(const char* from, const char* to) {
  if (!linkRaceFrom.empty() && linkRaceFrom == from) {
    // Disarmed before the rename, so the race happens once and a second attempt by the service
    // meets an undisturbed link().
    linkRaceFrom.clear();
    // From here on the path names the other writer's file, so the link made below points at that
    // one and not at the file the service has read.
    rename(linkRaceRenamedIn.c_str(), from);
  }
  // Goes straight to the kernel, since calling link() here would call this function again.
  // syscall() answers -1 and sets errno on failure, just as link() does.
  return static_cast<int>(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace {

// Everything a store holds.
Values Held(void* store) {
  Values values;
  // The lambda captures nothing; the map reaches it through the context pointer. Being sorted by
  // section and key, the map makes comparisons independent of the order of the visit.
  KivoStub_VisitConfigValues(
      store,
      [](void* context, const char* section, const char* key, const char* value) {
        (*static_cast<Values*>(context))[{section, key}] = value;
      },
      &values);
  return values;
}

// A text of `length` characters with INI's special characters among
// letters, so that any cut or shift shows.
std::string Pattern(size_t length) {
  static const char kCharacters[] = "abc=;#[]xyz:";
  std::string text(length, 'v');
  // The ends stay 'v' and the middle cycles through 12 characters, the NUL that sizeof counts
  // being taken off. Pattern(6) is "vbc=;v". Writing i + 1 < length, not i < length - 1, keeps
  // length 0 from wrapping round to a huge bound.
  for (size_t i = 1; i + 1 < length; ++i)
    text[i] = kCharacters[i % (sizeof kCharacters - 1)];
  return text;
}

class KivoConfigService : public testing::Test {
protected:
  void SetUp() override {
    // The results of these mkdir calls are ignored because the directories may exist from an
    // earlier run.
    mkdir(TEST_WORK_DIR, 0755);
    std::string base = std::string(TEST_WORK_DIR) + "/kivo_config";
    mkdir(base.c_str(), 0755);
    dir = base + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0755);
    // Clears what an earlier run left, since many tests compare the complete list of files.
    for (const std::string& f : Files(dir))
      remove((dir + "/" + f).c_str());
    KivoStub_SetConfigDirectory(dir.c_str());
    // Starts the journal at zero, which RecordsEveryCall needs for its count and indexes.
    KivoStub_Reset();
  }

  // A null directory means memory only, so nothing that runs later can write into this test's
  // files.
  void TearDown() override { KivoStub_SetConfigDirectory(nullptr); }

  std::string Read(void* store, const char* section, const char* key) {
    // The answer is copied into a std::string, so the service has to answer a missing value with
    // an empty text and not with null.
    return service->ReadValue(store, section, key);
  }

  // Writes the value and answers whether the service took it.
  bool Write(void* store, const std::string& section, const std::string& key,
             const std::string& value) {
    // The journal's length before the write is the index of the record the write will add. Success
    // needs exactly one new record and a true result in it, so a write that went unrecorded counts
    // as refused.
    size_t before = KivoStub_ConfigCallCount();
    service->WriteValue(store, section.c_str(), key.c_str(), value.c_str());
    return KivoStub_ConfigCallCount() == before + 1 && KivoStub_ConfigCall(before)->result;
  }

  // The result of the load is dropped on purpose: tests also use this for files that are missing
  // or that the service refuses.
  void* Loaded(const char* name) {
    void* store = service->CreateStore();
    service->LoadStore(store, name);
    return store;
  }

  // Fetched anew for each test, before SetUp runs. The name decides what type the void pointer
  // really has, so name and cast must change together.
  KivoConfig* service = static_cast<KivoConfig*>(GetInterface("KivoConfig"));
  std::string dir;
};

TEST_F(KivoConfigService, SavesAFileThatLoadsBackAsWritten) {
  ASSERT_NE(service, nullptr);
  void* store = service->CreateStore();
  EXPECT_TRUE(service->LoadStore(store, "game")); // no file yet: empty
  EXPECT_EQ(Read(store, "Audio", "Volume"), "");
  service->WriteValue(store, "Audio", "Volume", "5");
  // An empty section name stands for the values ahead of the first heading.
  service->WriteValue(store, "", "Loose", "before any section");
  service->WriteValue(store, "Display", "Title", "A; B # C = D");
  // A second write replaces the 5, so the file has a single Volume line, and Audio keeps its place
  // ahead of Display.
  service->WriteValue(store, "Audio", "Volume", "7");
  EXPECT_TRUE(service->SaveStore(store, "game"));

  // SimpleIni's layout: values before any heading first, sections apart.
  EXPECT_EQ(ReadFile(dir + "/game.ini"), "Loose = before any section\n"
                                         "\n\n[Audio]\n"
                                         "Volume = 7\n"
                                         "\n\n[Display]\n"
                                         "Title = A; B # C = D\n");
  EXPECT_EQ(Files(dir), std::set<std::string>{"game.ini"}); // no temporary file left
  struct stat st {};
  ASSERT_EQ(stat((dir + "/game.ini").c_str(), &st), 0);
  // The mask drops the file type bits. The saved file must have ordinary permissions, not the 0600
  // that a private temporary file would bring along when renamed into place.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  void* again = Loaded("game");
  EXPECT_EQ(Held(again), (Values{{{"", "Loose"}, "before any section"},
                                 {{"Audio", "Volume"}, "7"},
                                 {{"Display", "Title"}, "A; B # C = D"}}));
  EXPECT_EQ(Read(again, "audio", "volume"), ""); // names are exact
}

// Whatever the service takes comes back after a save and a load, and
// nothing else does.
TEST_F(KivoConfigService, WhatItTakesComesBackIdentical) {
  struct Case {
    std::string section, key, value;
  };
  std::vector<Case> cases;
  // The pairs 383 and 384, 65535 and 65536 sit side by side so that an error of one at either size
  // shows. Length 0 checks that an empty value still comes back as a key that exists.
  for (size_t length : {0, 383, 384, 65535, 65536, 1000000})
    cases.push_back({"Values", "length " + std::to_string(length), Pattern(length)});
  // The value spells out the length of its name, so a mix-up between two long names shows as a
  // wrong value.
  for (size_t length : {49, 50, 63, 64, 70}) {
    cases.push_back({std::string(length, 's'), "k", "section of " + std::to_string(length)});
    cases.push_back({"Keys", std::string(length, 'k'), "key of " + std::to_string(length)});
  }
  // Sections and keys that share their first 49 characters stay apart.
  cases.push_back({std::string(49, 's') + "A", "k", "clash A"});
  // If names were cut to 49 characters, both sections would become one and "clash B" would
  // overwrite "clash A".
  cases.push_back({std::string(49, 's') + "B", "k", "clash B"});
  // The list grows with each text, so cases.size() gives each its own key. SimpleIni can take
  // "<<<" as the start of a multi-line value, and \xFF\xFE is not valid UTF-8; both must pass
  // through as plain bytes.
  for (const char* text : {"a = b", "; not a comment", "# nor this", "[no section]", "\"quoted\"",
                           "<<<END", "inner  blanks\tand tab", "caf\xC3\xA9 \xFF\xFE bytes"})
    cases.push_back({"Texts", "text " + std::to_string(cases.size()), text});
  // Characters that are refused at the start of a key, such as ';' and '#', are allowed further
  // in.
  cases.push_back({"Names", "k:\"<<<\xC3\xA9 and ; # ] inside", "v"});
  cases.push_back({"a[b", "k", "v"});
  cases.push_back({"", "before any section", "v"});
  // This section is written as the heading "[[]", so only the first '[' may count as the opening
  // one.
  cases.push_back({"[", "x", "v"});

  void* store = Loaded("round");
  // Filled from the cases and not from the store, so comparing it with the reloaded store shows
  // lost values as well as extra ones.
  Values written;
  for (const Case& c : cases) {
    EXPECT_TRUE(Write(store, c.section, c.key, c.value)) << c.section << " / " << c.key;
    written[{c.section, c.key}] = c.value;
  }
  ASSERT_TRUE(service->SaveStore(store, "round"));
  const std::string saved = ReadFile(dir + "/round.ini");

  void* again = service->CreateStore();
  ASSERT_TRUE(service->LoadStore(again, "round"));
  EXPECT_TRUE(Held(again) == written); // a mismatch would print a megabyte
  // Held walks through all values, while this looks each one up by name, so both ways of reading
  // are checked.
  for (const Case& c : cases)
    EXPECT_EQ(Read(again, c.section.c_str(), c.key.c_str()), c.value) << c.section << "/" << c.key;
  // Saving what was just loaded must give the same bytes, or a file would drift a little with each
  // run of a program.
  ASSERT_TRUE(service->SaveStore(again, "round"));
  EXPECT_TRUE(ReadFile(dir + "/round.ini") == saved);
}

TEST_F(KivoConfigService, RefusesWhatTheFileCannotHold) {
  void* store = Loaded("refused");
  // This value has to outlast the refused writes below, several of which aim at the same key.
  ASSERT_TRUE(Write(store, "S", "k", "kept"));
  // Each entry would read back as something else. A line break ends the line early, ']' closes a
  // heading, '=' ends a key, a leading '[', ';' or '#' turns the line into a heading or a comment,
  // and blanks at the edges are trimmed away.
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"S", "k", "two\nlines"}, {"S", "k", "cr\r"},       {"S\n[T]", "k", "v"},
      {"S", "k\n", "v"},        {"S]x", "k", "v"},        {" S", "k", "v"},
      {"S\t", "k", "v"},        {"S", "a=b", "v"},        {"S", "", "v"},
      {"S", "[k", "v"},         {"S", ";k", "v"},         {"S", "#k", "v"},
      {"S", " k", "v"},         {"S", "k ", "v"},         {"S", "\xEF\xBB\xBFk", "v"},
      {"S", "k", " leading"},   {"S", "k", "trailing\t"}, {"S", "k", " "},
  };
  for (const Case& c : cases) {
    // Emptying the journal puts the next write at index 0. It leaves the store alone, which is
    // still read and saved after the loop.
    KivoStub_Reset();
    service->WriteValue(store, c.section, c.key, c.value);
    ASSERT_EQ(KivoStub_ConfigCallCount(), 1u);
    EXPECT_FALSE(KivoStub_ConfigCall(0)->result)
        << "[" << c.section << "] <" << c.key << "> <" << c.value << ">";
    // The record keeps the value as it was offered, even though the store did not take it.
    EXPECT_STREQ(KivoStub_ConfigCall(0)->value, c.value);
  }
  // Refused names must leave no empty section or key behind either.
  EXPECT_EQ(Held(store), (Values{{{"S", "k"}, "kept"}}));
  EXPECT_TRUE(service->SaveStore(store, "refused"));
  EXPECT_EQ(ReadFile(dir + "/refused.ini"), "[S]\nk = kept\n");
}

TEST_F(KivoConfigService, AGetStringDefaultOfAnyLengthIsThereAtTheNextStart) {
  const std::string text = Pattern(1000000);
  {
    // The inner scope destroys the first Config before the second is made, as when a program ends
    // and starts again.
    Config config("kit");
    EXPECT_TRUE(config.GetString("Long", text.c_str(), "Kit") == text);
  }
  Config config("kit");
  // Getting the long text and not "default" shows that the first call stored its default.
  EXPECT_TRUE(config.GetString("Long", "default", "Kit") == text);
}

// Line ends of any system, a mark of UTF-8, blanks around names and values,
// and a value given twice (the later one counts).
TEST_F(KivoConfigService, ReadsAFileThePlayerEdited) {
  // The first '=' on a line splits it, so "Title = = a title" holds "= a title". The second
  // [Audio] continues the first one, and its 12 replaces the 11.
  const std::string edited = "\xEF\xBB\xBF; settings\n"
                             "# more notes\n"
                             "[Audio]\n"
                             "  Volume   =   11  \n"
                             "Muted=1\n"
                             "\n"
                             "[ Display ]\n"
                             "Title = = a title\n"
                             "[Audio]\n"
                             "Volume = 12\n";
  for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
    std::string text;
    // Rewrites each line feed as the line end under test; the bytes between stay the same.
    for (char c : edited)
      text += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    WriteFile(dir + "/edited.ini", text);
    void* store = service->CreateStore();
    EXPECT_TRUE(service->LoadStore(store, "edited"));
    EXPECT_EQ(Held(store), (Values{{{"Audio", "Volume"}, "12"},
                                   {{"Audio", "Muted"}, "1"},
                                   {{"Display", "Title"}, "= a title"}}));
    EXPECT_TRUE(service->SaveStore(store, "edited"));
    // The saved file has plain line feeds whichever line end was read, and keeps the mark and the
    // opening notes.
    EXPECT_TRUE(
        ReadFile(dir + "/edited.ini").starts_with("\xEF\xBB\xBF; settings\n# more notes\n"));
  }
  EXPECT_EQ(Files(dir), std::set<std::string>{"edited.ini"});
}

// The service reads values without SimpleIni, which only writes the file:
// whatever it reads whole, it must read as SimpleIni does.
TEST_F(KivoConfigService, ReadsEveryFileItTakesAsSimpleIniDoes) {
  // Among these are a last line without a line end, a heading with blanks inside it, an empty
  // section name and three kinds of line end in one text.
  const char* const texts[] = {
      "a=1\n[S]\nb = 2\n",
      "\xEF\xBB\xBF[S]\n\tk\t=\t v \t\n",
      "[S]\nk = 1\nk = 2\n[T]\nk = 3\n[S]\nk = 4\nj=5",
      "[ S ]\n[S]\nk==\n k k = v v \n",
      "; file\n# notes\n\n[S]\n; before\nk = 1\n  ; indented\nk = 2\n; last\n",
      "k = \n[]\nk = empty section\n[  ]\nj = x\n",
      "[S]\r\nk = 1\r\n[T]\rk = 2\rj = ; not a comment\r",
      "[S]\nk = [x] ; # = ]\n[S2]\nk=\xC3\xA9\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    WriteFile(dir + "/same.ini", text);
    void* store = service->CreateStore();
    ASSERT_TRUE(service->LoadStore(store, "same"));
    // The arguments ask for UTF-8, one value per key and no multi-line values. With one value per
    // key a later duplicate replaces the earlier one, which is the rule the service follows.
    CSimpleIniCaseA ini(true, false, false);
    // SimpleIni reports errors as negative numbers, while its successes include values above zero,
    // so the test is for at least 0.
    ASSERT_GE(ini.LoadData(text, strlen(text)), 0);
    Values simple;
    CSimpleIniCaseA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
      // The section names come from the same object, so GetSection finds each of them and the
      // pointer can be followed.
      for (const auto& [key, value] : *ini.GetSection(section.pItem))
        simple[{section.pItem, key.pItem}] = value;
    }
    EXPECT_EQ(Held(store), simple);
  }
}

TEST_F(KivoConfigService, KeepsThePlayersCommentsAndOrder) {
  WriteFile(dir + "/notes.ini", "; My settings\n"
                                "; by hand\n"
                                "\n"
                                "; the sound\n"
                                "[Audio]\n"
                                "Volume = 11\n"
                                "\n"
                                "# louder at night\n"
                                "\n"
                                "# really\n"
                                "Night = 14\n"
                                "Day = 9\n"
                                "; Muted = 1\n"
                                "[Display]\n"
                                "Title = Hello\n"
                                "; again\n"
                                "[Audio]\n"
                                "; overrides\n"
                                "Day = 10\n"
                                "\n"
                                "; Scale = 2\n"
                                "\n"
                                ";   the end\n");
  void* store = Loaded("notes");
  // The three writes cover a changed value, a new key in an existing section and a new section.
  ASSERT_TRUE(Write(store, "Audio", "Volume", "12"));
  ASSERT_TRUE(Write(store, "Audio", "Added", "1"));
  ASSERT_TRUE(Write(store, "Game", "Lives", "3"));
  ASSERT_TRUE(service->SaveStore(store, "notes"));
  const std::string saved = ReadFile(dir + "/notes.ini");
  // The two [Audio] blocks become one: Day takes the later 10 in the place of the 9, and Added
  // follows the last key. [Game] comes after the last section. Comments that no longer stand
  // before a key or heading of their own, such as "; overrides", are kept at the end of the file.
  EXPECT_EQ(saved, "; My settings\n"
                   "; by hand\n"
                   "\n\n"
                   "; the sound\n"
                   "[Audio]\n"
                   "Volume = 12\n"
                   "\n"
                   "# louder at night\n"
                   "\n"
                   "# really\n"
                   "Night = 14\n"
                   "Day = 10\n"
                   "Added = 1\n"
                   "\n\n"
                   "; Muted = 1\n"
                   "[Display]\n"
                   "Title = Hello\n"
                   "\n\n"
                   "[Game]\n"
                   "Lives = 3\n"
                   "\n"
                   "; again\n"
                   "\n"
                   "; overrides\n"
                   "\n"
                   "; Scale = 2\n"
                   "\n"
                   ";   the end\n");
  // The second save of the same configuration writes the same file.
  void* again = Loaded("notes");
  ASSERT_TRUE(service->SaveStore(again, "notes"));
  EXPECT_EQ(ReadFile(dir + "/notes.ini"), saved);
}

// A file that SimpleIni would read only in part is moved aside with a word
// on standard error, and the configuration starts empty beside it.
TEST_F(KivoConfigService, MovesAsideAFileItCannotReadWhole) {
  const std::string utf16 = std::string("\xFF\xFE[\0A\0]\0\n\0", 10);
  struct Case {
    const char* kind;
    std::string text;
    const char* problem;
  } cases[] = {
      {"UTF-16", utf16, "is UTF-16"},
      {"UTF-16 unmarked", utf16.substr(2), "line 1 holds a NUL byte"},
      {"doubled mark", "\xEF\xBB\xBF\xEF\xBB\xBFVolume = 5\n",
       "line 1 starts with a byte order mark"},
      {"mark inside", "[A]\nk = 1\n\xEF\xBB\xBF[B]\n", "line 3 starts with a byte order mark"},
      {"mark after blanks", "[A]\n  \xEF\xBB\xBFk = 1\n", "line 2 starts with a byte order mark"},
      {"no '='", "[Audio]\nVolume: 5\n", "line 2 has no '='"},
      {"no name", "[Audio]\n= 5\n", "line 2 has no name before '='"},
      {"open heading", "[Audio\nVolume = 5\n", "line 1 has no ']'"},
      {"after heading", "[Audio] ; sound\nVolume = 5\n", "line 1 goes on after ']'"},
      {"NUL byte", std::string("k = a\0b\n", 8), "line 1 holds a NUL byte"},
  };
  // The directory is emptied for each case, so the name ending in .unreadable is free again and
  // gets no number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const std::string& f : Files(dir))
      remove((dir + "/" + f).c_str());
    WriteFile(dir + "/player.ini", c.text);
    void* store = service->CreateStore();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(service->LoadStore(store, "player"));
    // The whole message is compared: it has to name the file, the line with the problem and the
    // place the file went to.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KivoConfig: " + dir + "/player.ini: " + c.problem + "; moved it to " + dir +
                  "/player.ini.unreadable, and the configuration starts from its defaults\n");
    EXPECT_EQ(Files(dir), std::set<std::string>{"player.ini.unreadable"});
    EXPECT_TRUE(Held(store).empty());
    // Once the bad file is out of the way, the name can be used and saved as if there had been no
    // file.
    EXPECT_TRUE(Write(store, "Audio", "Volume", "80"));
    EXPECT_TRUE(service->SaveStore(store, "player"));
    EXPECT_EQ(ReadFile(dir + "/player.ini"), "[Audio]\nVolume = 80\n");
    // The player's bytes must come through the move unchanged, including any NUL.
    EXPECT_EQ(ReadFile(dir + "/player.ini.unreadable"), c.text);
  }

  // A later unreadable file goes beside the earlier one, never over it.
  WriteFile(dir + "/player.ini", "second\n");
  // Captured only to keep the expected message out of the test's output.
  testing::internal::CaptureStderr();
  Loaded("player");
  testing::internal::GetCapturedStderr();
  // The loop ended with its last case still in the directory, so the first name is taken and the
  // new file gets the ending .2.
  EXPECT_EQ(ReadFile(dir + "/player.ini.unreadable"), cases[std::size(cases) - 1].text);
  EXPECT_EQ(ReadFile(dir + "/player.ini.unreadable.2"), "second\n");
}

// What is no regular file is not read, and opening it must not wait: a
// FIFO would block a plain open() for a writer for good.
TEST_F(KivoConfigService, NeverSavesOverWhatIsNoRegularFile) {
  struct Case {
    const char* kind;
    int (*make)(const char* path);
    bool directory;
  } cases[] = {
      {"directory", [](const char* path) { return mkdir(path, 0755); }, true},
      {"FIFO", [](const char* path) { return mkfifo(path, 0644); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = dir + "/odd.ini";
    ASSERT_EQ(c.make(path.c_str()), 0);
    void* store = service->CreateStore();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(service->LoadStore(store, "odd"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KivoConfig: " + path +
                  ": cannot read it (not a regular file); it will not be saved over\n");
    // Values are still taken in memory; it is only the save that must fail.
    EXPECT_TRUE(Write(store, "S", "k", "v"));
    EXPECT_FALSE(service->SaveStore(store, "odd"));
    struct stat st {};
    // lstat looks at the name itself. The entry must still be the kind of thing the case made, not
    // a regular file put in its place.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), c.directory);
    EXPECT_EQ(S_ISFIFO(st.st_mode), !c.directory);
    EXPECT_EQ(Files(dir), std::set<std::string>{"odd.ini"});
    // Both cases use odd.ini, so it has to go before the next one. A directory needs rmdir, a FIFO
    // unlink.
    c.directory ? rmdir(path.c_str()) : unlink(path.c_str());
  }
}

// A good file renamed into place while the bad one was read is not the file
// to move aside: it stays and is loaded.
TEST_F(KivoConfigService, MovesAsideOnlyTheFileItRead) {
  WriteFile(dir + "/c.ini", "[S]\nno equals sign\n");
  WriteFile(dir + "/good", "[S]\nk = good\n");
  // Arms the replaced link(): when the service links c.ini to set it aside, the good file is
  // renamed over it first.
  linkRaceFrom = dir + "/c.ini";
  linkRaceRenamedIn = dir + "/good";
  void* store = service->CreateStore();
  testing::internal::CaptureStderr();
  // The load succeeds because the service finds the good file at the path and reads that.
  EXPECT_TRUE(service->LoadStore(store, "c"));
  testing::internal::GetCapturedStderr();
  // Disarms the hook in case link() was not called, so that a later test cannot trip over it.
  linkRaceFrom.clear();
  EXPECT_EQ(Held(store), (Values{{{"S", "k"}, "good"}}));
  // The file "good" is gone because it was renamed, and no .unreadable file may remain from the
  // attempt.
  EXPECT_EQ(Files(dir), std::set<std::string>{"c.ini"});
  EXPECT_EQ(ReadFile(dir + "/c.ini"), "[S]\nk = good\n");
}

// A size limit below the file to save: SIGXFSZ keeps its default action, as
// in a game, so any write past the limit would end this test's process.
TEST_F(KivoConfigService, ASizeLimitBelowTheSaveKeepsTheEarlierFile) {
  WriteFile(dir + "/c.ini", "[S]\nk = 1\n");
  void* store = Loaded("c");
  // The value alone is 4096 bytes, well past the limit of 1024 set below.
  service->WriteValue(store, "S", "long", std::string(4096, 'x').c_str());
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit cut = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // special rights.
  cut.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  testing::internal::CaptureStderr();
  const bool saved = service->SaveStore(store, "c");
  const std::string said = testing::internal::GetCapturedStderr();
  // Restored before the checks, because the limit holds for any file this process writes,
  // including a test report.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  EXPECT_NE(said.find("File too large"), std::string::npos) << said;
  EXPECT_EQ(ReadFile(dir + "/c.ini"), "[S]\nk = 1\n");
  EXPECT_EQ(Files(dir), std::set<std::string>{"c.ini"});
}

// Only the hidden, marked names of a save's temporary files are debris; a
// player's backups beside the file, of any pattern, stay.
TEST_F(KivoConfigService, ClearsWhatAKilledSaveLeftBehind) {
  WriteFile(dir + "/c.ini", "[S]\nk = 1\n");
  WriteFile(dir + "/.c.ini.tmp-a1B2c3", "[S]\nk = half"); // nobody holds it
  WriteFile(dir + "/.c.ini.tmp-HELD00", "[S]\nk = 2");    // a save still writing it
  // An flock lock belongs to the open file description, so this one holds off the service even
  // though it runs in the same process.
  int held = open((dir + "/.c.ini.tmp-HELD00").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::set<std::string> kept = {"c.ini", ".c.ini.tmp-HELD00"};
  // Near misses of the pattern: no leading dot, or five, seven or no characters after "tmp-" where
  // a save uses six.
  for (const char* name : {"c.ini.backup", "c.ini.broken", "c.ini.old123", "c.ini.BACKUP",
                           "c.ini.a1B2c3", "c.ini.notes", ".c.ini.before", ".c.ini.tmp-a1B2c",
                           ".c.ini.tmp-a1B2c3d", "c.ini.tmp-a1B2c3", ".c.ini.tmp-"}) {
    WriteFile(dir + "/" + name, "kept");
    kept.insert(name);
  }
  // This directory and the link after it have names that fit the pattern exactly, but neither is a
  // regular file, so both must stay.
  ASSERT_EQ(mkdir((dir + "/.c.ini.tmp-Dir123").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir + "/c.ini.notes").c_str(), (dir + "/.c.ini.tmp-Lnk123").c_str()), 0);
  kept.insert({".c.ini.tmp-Dir123", ".c.ini.tmp-Lnk123"});

  // Loading is what clears the debris; no save is needed for it.
  void* store = Loaded("c");
  EXPECT_EQ(Read(store, "S", "k"), "1");
  // Of the files made above, only .c.ini.tmp-a1B2c3 is missing from kept, as its name fits and
  // nobody holds a lock on it.
  EXPECT_EQ(Files(dir), kept);
  EXPECT_EQ(ReadFile(dir + "/c.ini.notes"), "kept");
  close(held);
  rmdir((dir + "/.c.ini.tmp-Dir123").c_str());
}

TEST_F(KivoConfigService, ReloadingReplacesWhatWasInMemory) {
  void* store = service->CreateStore();
  // Never saved, so it exists only in memory. A load must replace the contents and not merge into
  // them.
  service->WriteValue(store, "S", "gone", "1");
  WriteFile(dir + "/c.ini", "[S]\nkept = 2\n");
  EXPECT_TRUE(service->LoadStore(store, "c"));
  EXPECT_EQ(Held(store), (Values{{{"S", "kept"}, "2"}}));
}

TEST_F(KivoConfigService, AnsweredTextsStayWhileOtherValuesAreWritten) {
  void* store = service->CreateStore();
  service->WriteValue(store, "S", "first", "short");
  // Keeps the service's own pointer, where Read would make a copy.
  const char* text = service->ReadValue(store, "S", "first");
  // Adds 200 keys to S and spreads 200 more over seven other sections. Storage that moves its
  // texts as it grows would leave the pointer dangling.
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
  // The directory does not exist, and the service must not create it.
  KivoStub_SetConfigDirectory((dir + "/missing").c_str());
  EXPECT_FALSE(service->SaveStore(store, "c"));
  KivoStub_SetConfigDirectory(dir.c_str());
  // An empty name or one with a slash is refused, so a save cannot reach outside the configured
  // directory.
  for (const char* name : {"", "sub/c", "/c"})
    EXPECT_FALSE(service->SaveStore(store, name)) << name;
  EXPECT_TRUE(Files(dir).empty());

  KivoStub_SetConfigDirectory(nullptr); // memory only
  EXPECT_FALSE(service->SaveStore(store, "c"));
  EXPECT_FALSE(service->LoadStore(store, "c"));
  // Without a directory the failed load leaves the values alone, unlike a load that reads a file
  // and replaces them.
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
  // Fields that an operation does not use hold an empty text and not null, and a ReadValue record
  // holds the answer as its value. Loading "rec" counts as a success although there is no such
  // file.
  const Expected expected[] = {{"CreateStore", "", "", "", "", true},
                               {"LoadStore", "rec", "", "", "", true},
                               {"WriteValue", "", "S", "k", "v", true},
                               {"ReadValue", "", "S", "k", "v", true},
                               {"SaveStore", "rec", "", "", "", true}};
  ASSERT_EQ(KivoStub_ConfigCallCount(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const KivoStubConfigCall* c = KivoStub_ConfigCall(i);
    EXPECT_STREQ(c->operation, expected[i].operation);
    // The record of CreateStore already carries the new store, so one check fits all five calls.
    EXPECT_EQ(c->store, store);
    EXPECT_STREQ(c->name, expected[i].name);
    EXPECT_STREQ(c->section, expected[i].section);
    EXPECT_STREQ(c->key, expected[i].key);
    EXPECT_STREQ(c->value, expected[i].value);
    EXPECT_EQ(c->result, expected[i].result);
  }
  // An index just past the last record is answered with null, so a caller can walk the journal
  // until it ends.
  EXPECT_EQ(KivoStub_ConfigCall(std::size(expected)), nullptr);
  KivoStub_Reset();
  EXPECT_EQ(KivoStub_ConfigCallCount(), 0u);
}

} // namespace

namespace {

std::string LinkTarget(const std::string& path) {
  // readlink adds no NUL and answers the length, so the string is built from that. A path that is
  // missing or is no link gives an empty string, and a target over 256 bytes would be cut.
  char target[256];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, size_t(n)) : "";
}

// Every failed save says why in one line naming the file, and leaves what
// was at the path as it was.
TEST_F(KivoConfigService, EveryFailedSaveSaysWhy) {
  struct Case {
    const char* what;
    // Runs between the write and the save, so that the load succeeds and the failure belongs to
    // the save alone.
    std::function<void(const std::string& dir)> arrange;
    std::string why;
  } cases[] = {
      {"the directory is gone", [](const std::string& d) { rmdir(d.c_str()); }, strerror(ENOENT)},
      {"the device is full",
       [](const std::string& d) {
         WatchWrites(d);
         // A write that answers 0 sets no errno, yet the message is expected to give the text for
         // ENOSPC.
         AnswerZeroToWatchedWrites(true);
       },
       strerror(ENOSPC)},
      {"a dangling symbolic link",
       [](const std::string& d) { symlink("nowhere.ini", (d + "/c.ini").c_str()); },
       std::string("a symbolic link to nowhere.ini: ") + strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's position in the array names its directory 0, 1 or 2, so no case sees another's
    // files.
    const std::string sub = dir + "/" + std::to_string(&c - cases);
    mkdir(sub.c_str(), 0755);
    KivoStub_SetConfigDirectory(sub.c_str());
    void* store = Loaded("c");
    ASSERT_TRUE(Write(store, "S", "k", "v"));
    c.arrange(sub);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(service->SaveStore(store, "c"));
    // Switched off after each case and before the checks, because the write hooks act on the whole
    // process.
    AnswerZeroToWatchedWrites(false);
    WatchWrites("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KivoConfig: " + sub +
                                                          "/c.ini: cannot save it (" + c.why +
                                                          "); the file stays as it was\n");
    // The pointers are compared, not the texts, which is enough to tell whether this is the third
    // case. There the dangling link itself must remain; the other two leave nothing, and a removed
    // directory lists as empty.
    EXPECT_EQ(Files(sub),
              c.what == cases[2].what ? std::set<std::string>{"c.ini"} : std::set<std::string>{});
  }
}

// A link to the player's own file that is no INI file names the link, and
// the file is neither moved nor written; a link to an INI file is saved
// through, and stays a link.
TEST_F(KivoConfigService, ALinkedFileIsKeptOrSavedThrough) {
  WriteFile(dir + "/notes.txt", "no equals sign\n");
  // The target is relative to the directory of the link, and the message must quote it as the link
  // gives it.
  ASSERT_EQ(symlink("notes.txt", (dir + "/c.ini").c_str()), 0);
  // One capture spans the load and the save, so both messages are expected, in that order.
  testing::internal::CaptureStderr();
  void* store = Loaded("c");
  ASSERT_TRUE(Write(store, "S", "k", "v"));
  EXPECT_FALSE(service->SaveStore(store, "c"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KivoConfig: " + dir +
                "/c.ini: a symbolic link to notes.txt, which cannot be read whole (line 1 has no "
                "'='); it will not be saved over\n"
                "KivoConfig: " +
                dir +
                "/c.ini: cannot save it (it was not read, as said when it was loaded); the "
                "file stays as it was\n");
  EXPECT_EQ(ReadFile(dir + "/notes.txt"), "no equals sign\n");
  // No .unreadable name appears: neither the link nor the file it leads to was moved aside.
  EXPECT_EQ(Files(dir), (std::set<std::string>{"c.ini", "notes.txt"}));

  WriteFile(dir + "/real.ini", "[S]\nk = 1\n");
  ASSERT_EQ(symlink("real.ini", (dir + "/d.ini").c_str()), 0);
  store = Loaded("d");
  ASSERT_TRUE(Write(store, "S", "k", "2"));
  EXPECT_TRUE(service->SaveStore(store, "d"));
  EXPECT_EQ(ReadFile(dir + "/real.ini"), "[S]\nk = 2\n");
  // Renaming a new file over d.ini would have put a regular file in place of the link, and
  // LinkTarget would then answer an empty string.
  EXPECT_EQ(LinkTarget(dir + "/d.ini"), "real.ini");
}

} // namespace
