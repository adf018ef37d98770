/*
 * Runs lists of mods with their dependencies through OrderMods and checks the two halves of its
 * answer: the indices of the mods to start, dependencies first, and the refusals with their
 * reasons. Indices are translated to ids before the comparison, so the table reads in names and a
 * failure shows which mod is out of place.
 */
#include "mod_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OrderCase {
  const char* what;
  std::vector<ModNode> mods;
  std::vector<std::string> started;    // ids in start order
  std::vector<std::string> refusedWhy; // "id: reason", in order of refusal
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class ModOrdering : public testing::TestWithParam<OrderCase> {};

TEST_P(ModOrdering, StartsDependenciesFirstAndRefusesWhatCannotStart) {
  // The indices in the answer refer to this same list, so it must be the one used for the lookups
  // below.
  const OrderCase& c = GetParam();
  ModOrder order = OrderMods(c.mods);
  std::vector<std::string> started, refused;
  for (size_t i : order.order)
    started.push_back(c.mods[i].id);
  for (const ModRefusal& r : order.refused)
    refused.push_back(c.mods[r.mod].id + ": " + r.reason);
  // Both comparisons are EXPECTs, so a wrong start order does not hide a wrong refusal.
  EXPECT_EQ(started, c.started);
  EXPECT_EQ(refused, c.refusedWhy);
}

const std::string kSonarch = "net.tavrix.sonarch";

// A mod outside a cycle that needs one on it gets a different reason: a and b report the whole
// path a -> b -> a, while user only names a. Both members report the path from the same starting
// point. Of two mods with one id, one starts and the other is refused.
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
                  {"twin: another mod has the id twin"}}));

} // namespace
