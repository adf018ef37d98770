// Warnings about mods that kivo-host starts but that may fare otherwise in
// the game: what a mod's records say against what they mean to the loader.
#pragma once

#include <string>
#include <vector>

#include "library_needs.h"
#include "mod_order.h"

// The identity record's version text against its four numbers, which are
// what dependents are compared with: a warning when the text reads as a
// version other than the numbers ("0.5" against 0.4.2.0), else "". A text
// that is no version at all is left alone.
std::string VersionTextWarning(const std::string& text, const ModVersion& numbers);

// A mod among those loaded, as kivo-host read it.
struct LoadedMod {
  std::string file;
  LibraryNeeds needs;
  ModNode node;
};

// The ids of the other mods whose files `mods[mod]` links (DT_NEEDED, by
// file name or soname) although its dependency list does not name them:
// kivo-host loads them first all the same, but the game's loader may load
// the mod before them, and then it does not load.
std::vector<std::string> LinkedButNotListed(const std::vector<LoadedMod>& mods, size_t mod);
