/*
 * Sorts mods by a depth-first walk over their dependencies, starting from each mod in the order
 * given. A mod joins the start order once its dependencies have; otherwise it is refused with a
 * reason. The state per mod makes each outcome final, and the path of mods under visit lets a
 * cycle be named in full.
 */
#include "mod_order.h"

#include <cstdlib>
#include <map>

namespace {

enum class State { kUnseen, kVisiting, kStarted, kRefused };

std::string Text(const ModVersion& v) {
  std::string text;
  for (uint16_t part : v.parts) {
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

class Orderer {
public:
  explicit Orderer(const std::vector<ModNode>& mods) : mods_(mods), state_(mods.size()) {
    for (size_t i = 0; i < mods.size(); ++i) {
      // The first mod with an id keeps it; later ones are refused before the walk begins, so
      // dependencies resolve to the first.
      if (!byId_.emplace(mods[i].id, i).second) Refuse(i, "another mod has the id " + mods[i].id);
    }
  }

  ModOrder Run() {
    for (size_t i = 0; i < mods_.size(); ++i)
      Visit(i);
    return std::move(result_);
  }

private:
  // True when mod i starts (now or already).
  bool Visit(size_t i) {
    switch (state_[i]) {
    case State::kStarted:
      return true;
    case State::kRefused:
      return false;
    case State::kVisiting:
      return false; // the cycle is refused where it closes
    case State::kUnseen:
      break;
    }
    state_[i] = State::kVisiting;
    path_.push_back(i);
    for (const ModNeed& need : mods_[i].dependencies) {
      const std::string& dep = need.id;
      if (dep == kLoaderId) continue;
      auto found = byId_.find(dep);
      if (found == byId_.end()) return Fail(i, "missing dependency " + dep);
      size_t d = found->second;
      ModVersion needed{};
      if (!need.version.empty() && !ParseModVersion(need.version, needed))
        return Fail(i,
                    "needs " + dep + " at version \"" + need.version + "\", which is no version");
      if (mods_[d].version < needed)
        return Fail(i, "needs " + dep + " " + need.version + " or later, but " +
                           Text(mods_[d].version) + " is loaded");
      // This must come before Visit(d), while path_ still holds the whole cycle with i at its end.
      if (state_[d] == State::kVisiting) return Fail(i, "dependency cycle: " + Cycle(d));
      if (!Visit(d)) {
        if (state_[i] != State::kRefused) return Fail(i, "dependency " + dep + " cannot start");
        path_.pop_back(); // already refused as part of a cycle
        return false;
      }
    }
    path_.pop_back();
    state_[i] = State::kStarted;
    result_.order.push_back(i);
    return true;
  }

  // "a -> b -> a" for the cycle that closes at mod d; every mod on it is refused.
  std::string Cycle(size_t d) {
    std::string text;
    size_t start = 0;
    while (path_[start] != d)
      ++start;
    for (size_t k = start; k < path_.size(); ++k)
      text += mods_[path_[k]].id + " -> ";
    text += mods_[d].id;
    for (size_t k = start; k + 1 < path_.size(); ++k)
      Refuse(path_[k], "dependency cycle: " + text);
    return text;
  }

  // Pops the path, so i must be its last entry, and returns false for Visit to pass on.
  bool Fail(size_t i, const std::string& reason) {
    path_.pop_back();
    Refuse(i, reason);
    return false;
  }

  void Refuse(size_t i, const std::string& reason) {
    // The first reason stands, and a mod is listed as refused once.
    if (state_[i] == State::kRefused) return;
    state_[i] = State::kRefused;
    result_.refused.push_back({i, reason});
  }

  const std::vector<ModNode>& mods_;
  std::vector<State> state_;
  std::map<std::string, size_t> byId_;
  std::vector<size_t> path_;
  ModOrder result_;
};

} // namespace

ModOrder OrderMods(const std::vector<ModNode>& mods) { return Orderer(mods).Run(); }

bool ParseModVersion(const std::string& text, ModVersion& version) {
  version = {};
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      ++end;
    if (end == at || end - at > 5) return false;
    unsigned long value = strtoul(text.substr(at, end - at).c_str(), nullptr, 10);
    if (value > 65535) return false;
    version.parts[part] = static_cast<uint16_t>(value);
    if (end == text.size()) return true;
    if (text[end] != '.') return false;
    at = end + 1;
  }
  return false; // a fifth part, or a trailing dot after the fourth
}
