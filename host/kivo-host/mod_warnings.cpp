#include "mod_warnings.h"

#include <algorithm>

namespace {

std::string Text(const ModVersion& v) {
  return std::to_string(v.parts[0]) + "." + std::to_string(v.parts[1]) + "." +
         std::to_string(v.parts[2]) + "." + std::to_string(v.parts[3]);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Provides(const LoadedMod& mod, const std::string& name) {
  return BaseName(mod.file) == name || (!mod.needs.soname.empty() && mod.needs.soname == name);
}

} // namespace

std::string VersionTextWarning(const std::string& text, const ModVersion& numbers) {
  ModVersion read;
  if (!ParseModVersion(text, read) || read == numbers) return "";
  return "version text \"" + text + "\" reads as " + Text(read) + ", but its numbers say " +
         Text(numbers) + ", which is what the mods that depend on it are compared with";
}

std::vector<std::string> LinkedButNotListed(const std::vector<LoadedMod>& mods, size_t mod) {
  const ModNode& node = mods[mod].node;
  std::vector<std::string> unlisted;
  for (size_t other = 0; other < mods.size(); ++other) {
    if (other == mod) continue;
    const std::string& id = mods[other].node.id;
    const bool linked =
        std::any_of(mods[mod].needs.needed.begin(), mods[mod].needs.needed.end(),
                    [&](const std::string& name) { return Provides(mods[other], name); });
    const bool listed = std::any_of(node.dependencies.begin(), node.dependencies.end(),
                                    [&](const ModNeed& need) { return need.id == id; });
    if (linked && !listed && std::find(unlisted.begin(), unlisted.end(), id) == unlisted.end())
      unlisted.push_back(id);
  }
  return unlisted;
}
