// The order in which the loader starts mods: every mod after the mods it
// depends on; a mod whose dependencies cannot all start is refused.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ModNode {
  std::string id;
  std::vector<std::string> dependencies; // ids
};

struct ModRefusal {
  size_t mod; // index into the mods given
  std::string reason;
};

struct ModOrder {
  std::vector<size_t> order; // indices into the mods given, in start order
  std::vector<ModRefusal> refused;
};

// The id of the loader itself, which every mod may depend on.
inline constexpr const char* kLoaderId = "net.tavrix.kivo";

// Mods that no dependency orders among themselves keep the order given.
ModOrder OrderMods(const std::vector<ModNode>& mods);
