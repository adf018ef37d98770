// kivo-host's load order from the libraries' DT_NEEDED entries, and those
// entries as read from built files.
#include "library_needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One row of the suite: needs[i] describes files[i], and order holds indices into files, first to
// load first, so {1, 0} loads the second file before the first.
struct LoadCase {
  const char* what;
  std::vector<std::string> files;
  std::vector<LibraryNeeds> needs;
  std::vector<size_t> order;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of LoadCase; a
// failure then prints the case's sentence.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class LoadOrdering : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadOrdering, LoadsWhatAFileNeedsBeforeIt) {
  const LoadCase& c = GetParam();
  EXPECT_EQ(LoadOrder(c.files, c.needs), c.order);
}

// With an empty soname only the file name can match, and a needed name that matches no file, such
// as libc.so.6, moves nothing. In the cycle, a.so is named first but needs b.so, so index 1 is
// expected ahead of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOrdering,
    testing::Values(
        LoadCase{"a mod named before the library it links, by file name",
                 {"out/libmod.so", "lib/libSonarch64.so"},
                 {{"", {"libc.so.6", "libSonarch64.so"}}, {"libSonarch64.so", {"libc.so.6"}}},
                 {1, 0}},
        LoadCase{"by soname, under another file name",
                 {"libmod.so", "renamed.so"},
                 {{"", {"libSonarch64.so"}}, {"libSonarch64.so", {}}},
                 {1, 0}},
        LoadCase{"a chain, named backwards",
                 {"c.so", "b.so", "a.so"},
                 {{"", {"b.so"}}, {"", {"a.so"}}, {"", {}}},
                 {2, 1, 0}},
        LoadCase{"files that need none of the others keep the order given",
                 {"x.so", "y.so", "z.so"},
                 {{"", {"libm.so.6"}}, {}, {"", {"libc.so.6"}}},
                 {0, 1, 2}},
        LoadCase{
            "a cycle loads each once", {"a.so", "b.so"}, {{"", {"b.so"}}, {"", {"a.so"}}}, {1, 0}},
        LoadCase{"a file unread (no ELF) needs nothing", {"notes.txt", "a.so"}, {{}, {}}, {0, 1}}));

TEST(LibraryNeeds, AreReadFromBuiltFiles) {
  LibraryNeeds needs;
  ASSERT_TRUE(ReadLibraryNeeds(EXAMPLE_MOD, needs));
  EXPECT_EQ(needs.soname, "");
  // Looked up rather than compared as a whole list, because the other entries depend on the
  // toolchain.
  EXPECT_NE(std::find(needs.needed.begin(), needs.needed.end(), "libSonarch64.so"),
            needs.needed.end());
  // The struct still holds the mod's values here, so the soname below must come from this second
  // read.
  ASSERT_TRUE(ReadLibraryNeeds(SONARCH_LIBRARY, needs));
  EXPECT_EQ(needs.soname, "libSonarch64.so");
  EXPECT_FALSE(ReadLibraryNeeds(__FILE__, needs));
  EXPECT_FALSE(ReadLibraryNeeds("/no/such/file.so", needs));
}

} // namespace
