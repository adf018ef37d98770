// The order in which the loader starts mods: every mod after the mods it
// depends on; a mod whose dependencies cannot all start, or are older than
// it needs, is refused.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A mod's version as the loader compares them: four numbers, the first
// the most significant.
struct ModVersion {
  uint16_t parts[4];
  auto operator<=>(const ModVersion&) const = default;
};

// A dependency list's text read as a version: one to four numbers up to
// 65535, separated by dots, the missing ones 0; false for any other text.
bool ParseModVersion(const std::string& text, ModVersion& version);

// One entry of a dependency list: the mod needed, at this version or a
// later one; an empty version text takes any.
struct ModNeed {
  ModNeed(std::string id, std::string version = "")
      : id(std::move(id)), version(std::move(version)) {}
  ModNeed(const char* id, const char* version = "") : id(id), version(version) {}
  std::string id;
  std::string version;
};

struct ModNode {
  std::string id;
  std::vector<ModNeed> dependencies;
  ModVersion version{};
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
