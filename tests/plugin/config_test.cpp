// Config and ConfigEntry on the stand-in loader's configuration service,
// kept in memory (no configuration directory), whose calls are recorded.
#include "kit/config.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kivo_stub.h"

namespace {

// The defaulted comparison looks at section, key and value together, so a test can compare a whole
// vector of writes and thereby fix their number and order too.
struct Write {
  std::string section, key, value;
  bool operator==(const Write&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Write.
// The same holds for the other PrintTo overloads below.
void PrintTo(const Write& w, std::ostream* os) {
  *os << "[" << w.section << "] " << w.key << " = " << w.value;
}

// Gathers the values written since the last KivoStub_Reset, in call order, skipping other
// operations. The texts are copied into strings, so the result stays usable after the records are
// reset.
std::vector<Write> Writes() {
  std::vector<Write> writes;
  for (size_t i = 0; i < KivoStub_ConfigCallCount(); ++i) {
    const KivoStubConfigCall* c = KivoStub_ConfigCall(i);
    if (strcmp(c->operation, "WriteValue") == 0) writes.push_back({c->section, c->key, c->value});
  }
  return writes;
}

int Count(const char* operation) {
  int n = 0;
  // Each comparison gives a bool that adds 0 or 1 to the sum.
  for (size_t i = 0; i < KivoStub_ConfigCallCount(); ++i)
    n += strcmp(KivoStub_ConfigCall(i)->operation, operation) == 0;
  return n;
}

using Entry = std::unique_ptr<ConfigEntry>;

// Each test gets a fresh configuration in memory; what it stores before the
// code under test runs is not in the records.
class ConfigTest : public testing::Test {
protected:
  // The config member is built before SetUp runs, so its CreateStore and LoadStore calls are
  // already recorded. The reset drops them, and a test body starts with an empty record.
  void SetUp() override {
    KivoStub_SetConfigDirectory(nullptr);
    KivoStub_Reset();
  }

  // Writes straight to the service, past Config, so config.changed stays as it was. The reset
  // clears the records but keeps the stored text. It also forgets calls made earlier in the test,
  // so check those before calling this.
  void Store(const char* section, const char* key, const char* text) {
    config.store->WriteValue(config.handle, section, key, text);
    KivoStub_Reset();
  }

  // Hands out the service's own pointer rather than a copy, which lets a test check for the same
  // address as well as the same text.
  const char* Stored(const char* section, const char* key) {
    return config.store->ReadValue(config.handle, section, key);
  }

  // A bound entry whose value is `text`, the binding forgotten.
  Entry Bound(const char* text) {
    // The text has to be stored before the Bind: Bind then finds it and takes it over instead of
    // writing its default. Bound("3") thus gives an entry with value "3" and intValue 3, while
    // config.changed stays false.
    Store("S", "k", text);
    Entry e(config.Bind("k", "", "S"));
    KivoStub_Reset();
    return e;
  }

  // Built anew for each test, with a store of its own from CreateStore, so settings from one test
  // are not found by the next. Bound entries point back to it through parent.
  Config config{"test"};
};

TEST_F(ConfigTest, ConstructionLoadsTheConfigurationFromTheLoadersService) {
  KivoStub_Reset();
  const char* name = "player";
  Config c(name);
  EXPECT_TRUE(c.inited);
  EXPECT_FALSE(c.changed);
  // Both sides are const char*, so this compares addresses: Config keeps the caller's pointer, and
  // the name must live as long as the Config does.
  EXPECT_EQ(c.name, name);
  ASSERT_NE(c.store, nullptr);
  ASSERT_EQ(KivoStub_ConfigCallCount(), 2u);
  EXPECT_STREQ(KivoStub_ConfigCall(0)->operation, "CreateStore");
  // The handle is the store that CreateStore answered, and the load that follows must be given
  // that same one.
  EXPECT_EQ(c.handle, KivoStub_ConfigCall(0)->store);
  EXPECT_STREQ(KivoStub_ConfigCall(1)->operation, "LoadStore");
  EXPECT_EQ(KivoStub_ConfigCall(1)->store, c.handle);
  EXPECT_STREQ(KivoStub_ConfigCall(1)->name, "player");

  // Init returns early once inited is set, and Save does nothing while changed is false, so the
  // count stays at the two calls of the construction.
  c.Init(); // already loaded
  c.Save(); // nothing changed
  EXPECT_EQ(KivoStub_ConfigCallCount(), 2u);
}

// One-shot reads of a missing setting: the default's text is written under
// the caller's names and saved once; the next read finds it.
struct MissingCase {
  const char* what;
  // Turns the answer into a string, so that one test body can serve int, float, bool and text
  // settings alike.
  std::function<std::string(Config&, const char* key)> get;
  const char* written;
  const char* answered;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one ConfigTest already has.
class ConfigMissing : public ConfigTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(ConfigMissing, WritesTheDefaultOnceAndSaves) {
  const MissingCase& c = GetParam();
  // At 70 characters the key is longer than the 63 that an entry keeps, so a Get that went through
  // an entry would show up here as a write under a shorter key.
  const std::string key(70, 'k'); // the caller's names, uncut
  EXPECT_EQ(c.get(config, key.c_str()), c.answered);
  EXPECT_EQ(Writes(), (std::vector<Write>{{"Sect", key, c.written}}));
  EXPECT_EQ(Count("SaveStore"), 1);
  // The Get marks the configuration changed when it writes the default, and its own save clears
  // the mark again.
  EXPECT_FALSE(config.changed);

  // Forgets the calls but not the stored default, so the second Get has to find that text, convert
  // it back to the same answer and leave the store alone.
  KivoStub_Reset();
  EXPECT_EQ(c.get(config, key.c_str()), c.answered);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Count("SaveStore"), 0);
}

// std::to_string prints a float with six decimals, the same form that is stored, so written and
// answered agree. The text for 1.0e30 has 31 digits, a point and six decimals, 38 characters in
// all. A bool is promoted to int and prints as 1 or 0.
INSTANTIATE_TEST_SUITE_P(
    Gets, ConfigMissing,
    testing::Values(
        MissingCase{"GetInt 5",
                    [](Config& c, const char* k) { return std::to_string(c.GetInt(k, 5, "Sect")); },
                    "5", "5"},
        MissingCase{
            "GetInt INT_MIN",
            [](Config& c, const char* k) { return std::to_string(c.GetInt(k, INT_MIN, "Sect")); },
            "-2147483648", "-2147483648"},
        MissingCase{"GetString",
                    [](Config& c, const char* k) { return c.GetString(k, "hello world", "Sect"); },
                    "hello world", "hello world"},
        MissingCase{
            "GetFloat 1.5",
            [](Config& c, const char* k) { return std::to_string(c.GetFloat(k, 1.5f, "Sect")); },
            "1.500000", "1.500000"},
        // Whole, not cut to 23 characters (which would read back as 1.0e22).
        MissingCase{
            "GetFloat 1.0e30",
            [](Config& c, const char* k) { return std::to_string(c.GetFloat(k, 1.0e30f, "Sect")); },
            "1000000015047466219876688855040.000000", "1000000015047466219876688855040.000000"},
        MissingCase{
            "GetBool true",
            [](Config& c, const char* k) { return std::to_string(c.GetBool(k, true, "Sect")); },
            "1", "1"},
        MissingCase{
            "GetBool false",
            [](Config& c, const char* k) { return std::to_string(c.GetBool(k, false, "Sect")); },
            "0", "0"}));

// Unlike the other Gets, GetColor looks a setting up under names cut to 63 characters, as Bind
// does. The 70-character key is therefore written, and found again, as 63 characters.
TEST_F(ConfigTest, GetColorWritesUnderTheCutNamesAndReadsThemBack) {
  const std::string key(70, 'c');
  const std::string cut(63, 'c');
  rgba_t first = config.GetColor(key.c_str(), {9, 8, 7, 6}, "Sect");
  EXPECT_EQ(first.r, 9);
  EXPECT_EQ(first.a, 6);
  EXPECT_EQ(Writes(), (std::vector<Write>{{"Sect", cut, "9 8 7 6"}}));

  // Stored under the cut key, since that is where GetColor looks. The text is no list of integers,
  // so it is read as fractions of 255: 0.5 gives 127.5, cut to 127, 1 gives 255, and the absent
  // alpha becomes 255.
  Store("Sect", cut.c_str(), "0.5 1 0");
  rgba_t edited = config.GetColor(key.c_str(), {9, 8, 7, 6}, "Sect");
  EXPECT_EQ(edited.r, 127);
  EXPECT_EQ(edited.g, 255);
  EXPECT_EQ(edited.b, 0);
  EXPECT_EQ(edited.a, 255);
  // Taking over the stored text changes nothing.
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Count("SaveStore"), 0);
}

// The expected results of converting one stored text. The truth value follows the integer form, so
// "0.25" is false although its float form is not zero.
struct StoredCase {
  std::string text;
  int asInt;
  bool asBool;
  float asFloat;
};

// Keeps failure messages short: a text of more than 24 characters shows its first 8 and its
// length.
void PrintTo(const StoredCase& c, std::ostream* os) {
  if (c.text.size() <= 24)
    *os << '"' << c.text << '"';
  else
    *os << '"' << c.text.substr(0, 8) << "...\" (" << c.text.size() << " characters)";
}

class ConfigStored : public ConfigTest, public testing::WithParamInterface<StoredCase> {};

// The Gets convert the stored text; Bind and GetColor take it over. None of
// them writes anything back, so the service keeps the text whole.
TEST_P(ConfigStored, IsConvertedOrTakenOverAndNothingIsWritten) {
  const StoredCase& c = GetParam();
  Store("S", "k", c.text.c_str());
  // The defaults passed here, 99 and true, differ from what "abc" converts to. Text that is no
  // number must therefore give 0 and false, not the default, because the setting does exist.
  EXPECT_EQ(config.GetInt("k", 99, "S"), c.asInt);
  EXPECT_EQ(config.GetBool("k", true, "S"), c.asBool);
  EXPECT_FLOAT_EQ(config.GetFloat("k", 99.0f, "S"), c.asFloat);
  const char* text = config.GetString("k", "default", "S");
  // Compares addresses, not characters: GetString passes on the service's pointer without copying
  // the text.
  EXPECT_EQ(text, Stored("S", "k")); // the service's own text

  Entry e(config.Bind("k", "default", "S"));
  ASSERT_NE(e, nullptr);
  // An entry holds at most 383 characters, so the 400-character case is cut here, while the check
  // at the end shows that the service still has it whole.
  EXPECT_EQ(std::string(e->value), c.text.substr(0, 383));
  EXPECT_EQ(e->intValue, c.asInt);
  EXPECT_FLOAT_EQ(e->floatValue, c.asFloat);
  // The colour itself is of no interest here. The call must simply write nothing back, even for a
  // text such as "abc" that is no colour.
  config.GetColor("k", {1, 2, 3, 4}, "S");

  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Count("SaveStore"), 0);
  EXPECT_EQ(Stored("S", "k"), c.text);
}

// Conversion reads the leading number and ignores what follows, so "7.9kg" gives 7 and 7.9. In the
// last case, replace keeps the first '5' and turns the other 399 characters into 'x', so both
// number forms are 5 however the text is cut.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigStored,
    testing::Values(StoredCase{"abc", 0, false, 0.0f}, StoredCase{"2", 2, true, 2.0f},
                    StoredCase{"0", 0, false, 0.0f}, StoredCase{"-3", -3, true, -3.0f},
                    // White space that is no blank to the service's files.
                    StoredCase{"\v\f+12", 12, true, 12.0f}, StoredCase{"7.9kg", 7, true, 7.9f},
                    StoredCase{"0.25", 0, false, 0.25f},
                    // What SetFloat(2147483648.0f) stores, read back at the next start:
                    // integers outside int's range saturate.
                    StoredCase{"2147483648.000000", INT_MAX, true, 2147483648.0f},
                    StoredCase{"-2147483649", INT_MIN, true, -2147483649.0f},
                    StoredCase{"4294967296", INT_MAX, true, 4294967296.0f},
                    StoredCase{"-99999999999999999999", INT_MIN, true, -1e20f},
                    // Longer than an entry holds.
                    StoredCase{std::string(400, '5').replace(1, 399, 399, 'x'), 5, true, 5.0f}));

// A service that answers no text at all: that is a missing value.
class NoTextService final : public KivoConfig {
public:
  void* CreateStore() override { return this; }
  bool LoadStore(void*, const char*) override { return true; }
  bool SaveStore(void*, const char*) override {
    ++saves;
    return true;
  }
  const char* ReadValue(void*, const char*, const char*) override { return nullptr; }
  // Keeps just the value. The test below relies on the order of the calls, not on the names.
  void WriteValue(void*, const char*, const char*, const char* value) override {
    written.push_back(value);
  }
  int saves = 0;
  std::vector<std::string> written;
};

TEST_F(ConfigTest, NoTextFromTheServiceCountsAsMissing) {
  NoTextService service;
  // Store and handle are swapped together on a Config that is already inited, so later calls go to
  // this service without another Init.
  config.store = &service;
  config.handle = &service;
  EXPECT_EQ(config.GetInt("k", 5, "S"), 5);
  EXPECT_STREQ(config.GetString("k", "d", "S"), "d");
  EXPECT_EQ(config.GetColor("k", {1, 2, 3, 4}, "S").b, 3);
  Entry e(config.Bind("k", 2.5f, "S"));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->value, "2.500000");
  // A null answer leads each of the four calls to write its default once and to save once, hence
  // four texts and four saves.
  EXPECT_EQ(service.written, (std::vector<std::string>{"5", "d", "1 2 3 4", "2.500000"}));
  EXPECT_EQ(service.saves, 4);
}

// Bind of a missing setting: the entry holds the default in all three forms
// and writes it under its names; the configuration is saved.
struct BindCase {
  const char* what;
  // Bind is overloaded on the type of the default. Wrapping each call in a function lets one table
  // cover the overloads.
  std::function<ConfigEntry*(Config&)> bind;
  const char* text;
  int intValue;
  float floatValue;
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.what; }

class ConfigBindMissing : public ConfigTest, public testing::WithParamInterface<BindCase> {};

TEST_P(ConfigBindMissing, GivesTheEntryTheDefault) {
  const BindCase& c = GetParam();
  Entry e(c.bind(config));
  ASSERT_NE(e, nullptr);
  // The static pLastEntry points to the entry bound most recently, whichever Config bound it.
  EXPECT_EQ(Config::pLastEntry, e.get());
  EXPECT_EQ(e->parent, &config);
  EXPECT_TRUE(e->loaded);
  EXPECT_STREQ(e->section, "Sect");
  EXPECT_STREQ(e->key, "key");
  EXPECT_STREQ(e->value, c.text);
  // With nothing stored, value and defaultValue start out equal. They differ once a stored text is
  // taken over or a setter runs.
  EXPECT_STREQ(e->defaultValue, c.text);
  EXPECT_EQ(e->intValue, c.intValue);
  EXPECT_FLOAT_EQ(e->floatValue, c.floatValue);
  EXPECT_EQ(Writes(), (std::vector<Write>{{"Sect", "key", c.text}}));
  EXPECT_EQ(Count("SaveStore"), 1);
  EXPECT_FALSE(config.changed);
}

// The number forms come from the start of the text and the integer is cut toward zero: "12 apples"
// gives 12, and -2.75 gives -2.
INSTANTIATE_TEST_SUITE_P(
    Defaults, ConfigBindMissing,
    testing::Values(
        BindCase{"string", [](Config& c) { return c.Bind("key", "12 apples", "Sect"); },
                 "12 apples", 12, 12.0f},
        BindCase{"int", [](Config& c) { return c.Bind("key", -40, "Sect"); }, "-40", -40, -40.0f},
        BindCase{"float", [](Config& c) { return c.Bind("key", -2.75f, "Sect"); }, "-2.750000", -2,
                 -2.75f},
        BindCase{"bool", [](Config& c) { return c.Bind("key", true, "Sect"); }, "1", 1, 1.0f},
        // A colour is bound as its text; the caller parses it.
        BindCase{"colour",
                 [](Config& c) {
                   // The integer form is the leading number of the text, 255, and not a packed
                   // colour. ParseColor is what replaces it with the packed value.
                   return c.Bind("key", rgba_t{255, 128, 0, 255}, "Sect");
                 },
                 "255 128 0 255", 255, 255.0f}));

TEST_F(ConfigTest, BindTakesOverAStoredStringWithoutChangingTheConfiguration) {
  Store("Sect", "key", "stored");
  Entry e(config.Bind("key", "default", "Sect"));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->value, "stored");
  // The default passed to Bind is kept beside the stored text, though it is neither used as the
  // value nor written.
  EXPECT_STREQ(e->defaultValue, "default");
  EXPECT_TRUE(e->loaded);
  EXPECT_FALSE(config.changed);
  EXPECT_EQ(Config::pLastEntry, e.get());
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Count("SaveStore"), 0);

  // A change made before the Bind is still saved by it.
  config.changed = true;
  // Bind saves whenever the configuration is marked changed, even if this Bind wrote nothing
  // itself. The second Bind gives a separate entry, which its own unique_ptr deletes.
  KivoStub_Reset();
  Entry again(config.Bind("key", "default", "Sect"));
  EXPECT_EQ(Count("SaveStore"), 1);
  EXPECT_FALSE(config.changed);
}

TEST_F(ConfigTest, LongNamesAreCutAndAnEntryFindsItsValueAgain) {
  const std::string section(70, 's'), key(70, 'k');
  const std::string cutSection(63, 's'), cutKey(63, 'k');
  Entry first(config.Bind(key.c_str(), 5, section.c_str()));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->section), cutSection);
  EXPECT_EQ(std::string(first->key), cutKey);
  // Writes "9" to the service at once and marks the configuration changed. The Save after it is
  // what makes the service store it.
  first->SetInt(9);
  config.Save();
  EXPECT_EQ(Writes(), (std::vector<Write>{{cutSection, cutKey, "5"}, {cutSection, cutKey, "9"}}));

  // As at the next start: the value set through the entry is found.
  KivoStub_Reset();
  // The full names are passed again, and Bind must cut them before it reads. A lookup under the
  // 70-character names would miss the "9" and fall back to the default 5.
  Entry second(config.Bind(key.c_str(), 5, section.c_str()));
  EXPECT_EQ(second->intValue, 9);
  EXPECT_STREQ(second->value, "9");
  EXPECT_EQ(Count("SaveStore"), 0);
}

TEST_F(ConfigTest, BindCutsALongStringDefault) {
  const std::string text(400, 'x');
  Entry e(config.Bind("k", text.c_str(), "S"));
  EXPECT_EQ(std::string(e->defaultValue), text.substr(0, 383));
  EXPECT_EQ(std::string(e->value), text.substr(0, 383));
}

// Setters that find their value already held write nothing.
struct SameCase {
  const char* what;
  std::function<void(ConfigEntry&)> set;
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.what; }

class ConfigSameValue : public ConfigTest, public testing::WithParamInterface<SameCase> {};

// The setters compare with the form they set. SetFloat(3.0f) finds the float 3 already held and
// returns, so the text stays "3" and does not become "3.000000".
TEST_P(ConfigSameValue, WritesNothing) {
  Entry e = Bound("3");
  GetParam().set(*e);
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(config.changed);
  EXPECT_STREQ(e->value, "3");
}

INSTANTIATE_TEST_SUITE_P(
    Setters, ConfigSameValue,
    testing::Values(SameCase{"SetInt", [](ConfigEntry& e) { e.SetInt(3); }},
                    SameCase{"SetString", [](ConfigEntry& e) { e.SetString("3"); }},
                    SameCase{"SetFloat", [](ConfigEntry& e) { e.SetFloat(3.0f); }}));

TEST_F(ConfigTest, SetBoolWithTheHeldTruthWritesNothing) {
  Entry e = Bound("1");
  e->SetBool(true);
  EXPECT_TRUE(Writes().empty());
  // The truth differs from the one held, so this call does write, and the text becomes "0".
  e->SetBool(false);
  EXPECT_EQ(Writes(), (std::vector<Write>{{"S", "k", "0"}}));
}

// Setters with a new value: all three forms, written under the entry's
// names, and nothing saved until the configuration is.
struct SetCase {
  const char* what;
  std::function<void(ConfigEntry&)> set;
  // A std::string rather than a plain pointer, because the expected text of the cut case is
  // computed.
  std::string text;
  int intValue;
  float floatValue;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.what; }

class ConfigSetter : public ConfigTest, public testing::WithParamInterface<SetCase> {};

TEST_P(ConfigSetter, SetsAllFormsAndWrites) {
  const SetCase& c = GetParam();
  // Starts from 3, a value that no case sets, so a setter cannot return early for finding its
  // value already held.
  Entry e = Bound("3");
  c.set(*e);
  EXPECT_EQ(std::string(e->value), c.text);
  EXPECT_EQ(e->intValue, c.intValue);
  EXPECT_FLOAT_EQ(e->floatValue, c.floatValue);
  EXPECT_EQ(Writes(), (std::vector<Write>{{"S", "k", c.text}}));
  EXPECT_TRUE(config.changed);
  // A setter passes the text to the service but leaves the saving to the caller, so several
  // changes can share one Save.
  EXPECT_EQ(Count("SaveStore"), 0);
  config.Save();
  EXPECT_EQ(Count("SaveStore"), 1);
  EXPECT_FALSE(config.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, ConfigSetter,
    testing::Values(SetCase{"SetString", [](ConfigEntry& e) { e.SetString("12.75 dB"); },
                            "12.75 dB", 12, 12.75f},
                    SetCase{"SetString cut",
                            [](ConfigEntry& e) {
                              // A '5' and 399 'x' go in, and the entry keeps the first 383
                              // characters, a '5' and 382 'x'. The same cut text is what reaches
                              // the service.
                              e.SetString(std::string(400, '5').replace(1, 399, 399, 'x').c_str());
                            },
                            std::string(383, '5').replace(1, 382, 382, 'x'), 5, 5.0f},
                    SetCase{"SetInt", [](ConfigEntry& e) { e.SetInt(-7); }, "-7", -7, -7.0f},
                    SetCase{"SetFloat", [](ConfigEntry& e) { e.SetFloat(-2.75f); }, "-2.750000", -2,
                            -2.75f},
                    // No int holds 1.0e30; the integer form saturates.
                    SetCase{"SetFloat 1.0e30", [](ConfigEntry& e) { e.SetFloat(1.0e30f); },
                            "1000000015047466219876688855040.000000", INT_MAX, 1.0e30f},
                    SetCase{"SetFloat -1.0e30", [](ConfigEntry& e) { e.SetFloat(-1.0e30f); },
                            "-1000000015047466219876688855040.000000", INT_MIN, -1.0e30f},
                    SetCase{"SetBool", [](ConfigEntry& e) { e.SetBool(false); }, "0", 0, 0.0f},
                    SetCase{"SetColor",
                            [](ConfigEntry& e) {
                              e.SetColor({255, 128, 0, 255}, false);
                            },
                            "255 128 0 255", 255, 255.0f},
                    SetCase{"SetColor as fractions",
                            [](ConfigEntry& e) {
                              // The text has three decimals per channel, so 128 / 255 = 0.50196
                              // becomes "0.502". The number forms are still 255, as with the
                              // integer text, although this text begins with "1.000".
                              e.SetColor({255, 128, 0, 255}, true);
                            },
                            "1.000 0.502 0.000 1.000", 255, 255.0f}));

// SetColor does not compare with what is held: two calls with the colour already stored give two
// writes, where the other setters would give none.
TEST_F(ConfigTest, SetColorAlwaysWrites) {
  Entry e = Bound("1 2 3 4");
  e->SetColor({1, 2, 3, 4}, false);
  e->SetColor({1, 2, 3, 4}, false);
  EXPECT_EQ(Writes().size(), 2u);
}

struct ColourCase {
  const char* text;
  rgba_t colour;
  // A text that parses leaves the packed colour here, and one that does not leaves the number that
  // Bind had read.
  int intValue; // afterwards
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Puts red in the lowest byte and alpha in the highest; each channel must be 0 to 255. Packed(10,
// 20, 30, 255) has the bits 0xFF1E140A, a negative int. The shifts are done unsigned so that a
// large alpha does not run into the sign bit.
constexpr int Packed(int r, int g, int b, int a) {
  return static_cast<int>(static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 |
                          static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(a) << 24);
}

class ConfigParseColor : public ConfigTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(ConfigParseColor, ReadsIntegersOrFractions) {
  const ColourCase& c = GetParam();
  Entry e = Bound(c.text); // intValue is atoi of the text
  rgba_t colour = e->ParseColor();
  EXPECT_EQ(colour.r, c.colour.r);
  EXPECT_EQ(colour.g, c.colour.g);
  EXPECT_EQ(colour.b, c.colour.b);
  EXPECT_EQ(colour.a, c.colour.a);
  // ParseColor changes the entry's integer form but not its text, so there is nothing to write to
  // the service.
  EXPECT_EQ(e->intValue, c.intValue);
  EXPECT_TRUE(Writes().empty());
}

// When neither reading works, the bytes of the old intValue become the colour: 300 is 0x12C, so
// red is 0x2C = 44 and green is 1. "10 20" has too few numbers and gives red 10 the same way. A
// fraction below zero wraps to a byte: -0.5 gives -127, which is 129.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigParseColor,
    testing::Values(ColourCase{"10 20 30", {10, 20, 30, 255}, Packed(10, 20, 30, 255)},
                    ColourCase{"10 20 30 40", {10, 20, 30, 40}, Packed(10, 20, 30, 40)},
                    ColourCase{"0.5 0.5 0.5", {127, 127, 127, 255}, Packed(127, 127, 127, 255)},
                    ColourCase{"1.0 0.0 0.0 0.5", {255, 0, 0, 127}, Packed(255, 0, 0, 127)},
                    // Integers first: 1 is red 1, not 255.
                    ColourCase{"1 0 0", {1, 0, 0, 255}, Packed(1, 0, 0, 255)},
                    // Out of range both ways: the previous intValue, 300, is the answer.
                    ColourCase{"300 0 0", {44, 1, 0, 0}, 300},
                    ColourCase{"0 0 0 256", {0, 0, 0, 0}, 0},
                    ColourCase{"10 20", {10, 0, 0, 0}, 10}, ColourCase{"green", {0, 0, 0, 0}, 0},
                    // Fractions at most 1, however far below; no number gives 0.
                    ColourCase{"-1e30 0 -0.5", {0, 0, 129, 255}, Packed(0, 0, 129, 255)},
                    ColourCase{"nan 1 1", {0, 255, 255, 255}, Packed(0, 255, 255, 255)}));

// strncpy's rule: exactly len bytes, NUL-padded, and no terminator when the
// value has len characters or more.
TEST_F(ConfigTest, GetStringOfAnEntryCopiesLenBytes) {
  Entry e = Bound("hello");
  struct Case {
    size_t len;
    const char* expected; // len bytes
  };
  // The literals spell out their NULs because the comparison takes exactly len bytes: for 9 that
  // is "hello" and four NULs.
  for (Case c : {Case{1, "h"}, Case{3, "hel"}, Case{5, "hello"}, Case{6, "hello\0"},
                 Case{9, "hello\0\0\0\0"}}) {
    char buf[16];
    // The filler tells a written NUL from a byte left alone, and the byte just after len shows any
    // overrun. Each len must stay below 16 for that byte to exist.
    memset(buf, 'X', sizeof buf);
    e->GetString(buf, c.len);
    EXPECT_EQ(std::string(buf, c.len), std::string(c.expected, c.len)) << c.len;
    EXPECT_EQ(buf[c.len], 'X') << c.len;
  }
  char untouched = 'X';
  // With a length of 0 not even a terminator may be written, so a caller must not expect a valid
  // string back.
  e->GetString(&untouched, 0);
  EXPECT_EQ(untouched, 'X');
}

} // namespace
