/*
 * Checks which mods may start, in what order, and with what words the others are turned away. Each
 * table row goes through OrderMods, whose answer refers to mods by index; the test turns those
 * indices back into ids and compares both the start order and the refusals with the row. A
 * separate test feeds texts straight to ParseModVersion, which sets the limits for the version
 * texts that the last rows of the table use.
 */
#include "mod_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A mod is written as its id, its needs and, where versions matter, the version loaded. Every mod
// of a row ends up in exactly one of the two expected lists.
struct OrderCase {
  const char* what;
  std::vector<ModNode> mods;
  std::vector<std::string> started;    // ids in start order
  std::vector<std::string> refusedWhy; // "id: reason", in order of refusal
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class ModOrdering : public testing::TestWithParam<OrderCase> {};

TEST_P(ModOrdering, StartsDependenciesFirstAndRefusesWhatCannotStart) {
  const OrderCase& c = GetParam();
  ModOrder order = OrderMods(c.mods);
  std::vector<std::string> started, refused;
  for (size_t i : order.order)
    started.push_back(c.mods[i].id);
  // The text is compared in full, so a change to a reason's wording or to the order of refusals
  // fails the test.
  for (const ModRefusal& r : order.refused)
    refused.push_back(c.mods[r.mod].id + ": " + r.reason);
  EXPECT_EQ(started, c.started);
  EXPECT_EQ(refused, c.refusedWhy);
}

const std::string kSonarch = "net.tavrix.sonarch";

INSTANTIATE_TEST_SUITE_P(
    Cases, ModOrdering,
    testing::Values(
        OrderCase{"dependency named last starts first",
                  {{"example", {kSonarch}}, {kSonarch, {kLoaderId}}},
                  {kSonarch, "example"},
                  {}},
        OrderCase{"independent mods keep their order",
                  {{"b", {}}, {"a", {kLoaderId}}, {"c", {}}},
                  {"b", "a", "c"},
                  {}},
        OrderCase{
            "chain given backwards", {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}}, {"a", "b", "c"}, {}},
        OrderCase{"missing dependency refuses the mod and those that need it",
                  {{"top", {"mid"}}, {"mid", {"absent"}}, {"free", {}}},
                  {"free"},
                  {"mid: missing dependency absent", "top: dependency mid cannot start"}},
        OrderCase{"cycle refuses every mod on it and those that need them",
                  {{"user", {"a"}}, {"a", {"b"}}, {"b", {"a"}}, {"free", {}}},
                  {"free"},
                  {"a: dependency cycle: a -> b -> a", "b: dependency cycle: a -> b -> a",
                   "user: dependency a cannot start"}},
        OrderCase{"mod that depends on itself",
                  {{"self", {"self"}}},
                  {},
                  {"self: dependency cycle: self -> self"}},
        OrderCase{"second mod with the same id",
                  {{"twin", {}}, {"twin", {}}},
                  {"twin"},
                  {"twin: another mod has the id twin"}},
        OrderCase{"versions: the one loaded, an earlier one and none needed start",
                  {{"base", {}, {{1, 1, 0, 0}}},
                   {"same", {ModNeed("base", "1.1")}},
                   {"older", {ModNeed("base", "1.0.9.9")}},
                   {"any", {ModNeed("base", "")}}},
                  {"base", "same", "older", "any"},
                  {}},
        OrderCase{"a later version than the one loaded refuses the mod and those that need it",
                  {{"base", {}, {{1, 1, 0, 0}}},
                   {"major", {ModNeed("base", "9.0")}},
                   {"build", {ModNeed("base", "1.1.0.1")}},
                   {"top", {ModNeed("major", "")}}},
                  {"base"},
                  {"major: needs base 9.0 or later, but 1.1.0.0 is loaded",
                   "build: needs base 1.1.0.1 or later, but 1.1.0.0 is loaded",
                   "top: dependency major cannot start"}},
        OrderCase{"a version text that is no version is refused, not guessed",
                  {{"base", {}, {{1, 1, 0, 0}}},
                   {"word", {ModNeed("base", "latest")}},
                   {"tail", {ModNeed("base", "1.1-beta")}}},
                  {"base"},
                  {"word: needs base at version \"latest\", which is no version",
                   "tail: needs base at version \"1.1-beta\", which is no version"}}));

// Version texts as dependency lists write them, and what is no version.
TEST(ModVersionText, ReadsOneToFourNumbers) {
  // Numbers left out count as 0, and 65535 is the largest one accepted. The empty text is no
  // version here, although a need with an empty version is met by whatever version is loaded, so
  // that case must be told apart from a malformed text.
  const struct {
    const char* text;
    bool ok;
    ModVersion version;
  } cases[] = {
      {"1", true, {{1, 0, 0, 0}}},
      {"1.1", true, {{1, 1, 0, 0}}},
      {"1.0.2.1", true, {{1, 0, 2, 1}}},
      {"65535.0", true, {{65535, 0, 0, 0}}},
      {"65536", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.", false, {}},
      {".1", false, {}},
      {"1..2", false, {}},
      {"v1", false, {}},
      {" 1", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // Zeroed anew for each text, so that no number is carried over from the row before.
    ModVersion version{};
    EXPECT_EQ(ParseModVersion(c.text, version), c.ok) << c.text;
    // After a refused text the contents of version are left unchecked; callers can rely on them
    // only when the answer is true.
    if (c.ok) {
      EXPECT_EQ(version, c.version) << c.text;
    }
  }
}

} // namespace
