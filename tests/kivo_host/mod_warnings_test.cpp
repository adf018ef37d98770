#include "mod_warnings.h"

#include <gtest/gtest.h>

namespace {

ModVersion V(uint16_t a, uint16_t b, uint16_t c = 0, uint16_t d = 0) { return {{a, b, c, d}}; }

TEST(VersionTextWarning, WarnsOnlyWhenTheTextReadsAsOtherNumbers) {
  EXPECT_EQ(VersionTextWarning("0.5", V(0, 4, 2)),
            "version text \"0.5\" reads as 0.5.0.0, but its numbers say 0.4.2.0, which is what "
            "the mods that depend on it are compared with");
  EXPECT_NE(VersionTextWarning("1.1", V(1, 0)), "");
  for (const char* agrees : {"1.1", "1.1.0", "1.1.0.0"})
    EXPECT_EQ(VersionTextWarning(agrees, V(1, 1)), "") << agrees;
  // A text that is no version names a release, not numbers.
  for (const char* other : {"", "beta", "1.1-rc1", "v2"})
    EXPECT_EQ(VersionTextWarning(other, V(1, 1)), "") << other;
}

LoadedMod Mod(const char* file, const char* soname, std::vector<std::string> needed, const char* id,
              std::vector<ModNeed> dependencies) {
  return {file, {soname, std::move(needed)}, {id, std::move(dependencies), V(1, 0)}};
}

TEST(LinkedButNotListed, NamesTheLinkedModsThatTheListLeavesOut) {
  const std::vector<LoadedMod> mods = {
      Mod("/m/libSonarch64.so", "libSonarch64.so", {"libc.so.6"}, "net.tavrix.sonarch", {}),
      Mod("/m/libbase.so", "", {}, "net.example.base", {}),
      Mod("/m/libsounds.so", "libsounds.so.1", {}, "net.example.sounds", {}),
      // Links all three, by file name and by soname, and lists Sonarch only.
      Mod("/m/libuser.so", "", {"libSonarch64.so", "libbase.so", "libsounds.so.1", "libm.so.6"},
          "net.example.user", {{"net.tavrix.sonarch", "1.1"}}),
      // Lists what it links.
      Mod("/m/libgood.so", "", {"libbase.so"}, "net.example.good", {{"net.example.base"}}),
  };
  EXPECT_EQ(LinkedButNotListed(mods, 3),
            (std::vector<std::string>{"net.example.base", "net.example.sounds"}));
  EXPECT_TRUE(LinkedButNotListed(mods, 4).empty());
  EXPECT_TRUE(LinkedButNotListed(mods, 0).empty());
}

} // namespace
