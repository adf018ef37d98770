#include "net/title_log.h"

namespace hostbass {
namespace {

// Titles waiting for the audio after them to be played.
constexpr size_t kMaxTitles = 64;

} // namespace

void TitleLog::Add(std::string text, uint64_t offset, uint64_t reader) {
  if (text == last_) return;
  last_ = text;
  // Of the titles behind the reader only the latest counts.
  while (titles_.size() > 1 && titles_[1].second.offset <= reader)
    titles_.erase(titles_.begin());
  // Full of titles ahead: the newest gives way, so that the next title the
  // reader reaches is never the one dropped.
  if (titles_.size() == kMaxTitles) titles_.pop_back();
  titles_.emplace_back(count_++, Title{offset, std::move(text)});
}

std::optional<TitleLog::Title> TitleLog::At(uint64_t offset, uint64_t seen,
                                            uint64_t& number) const {
  std::optional<Title> found;
  for (const auto& [n, title] : titles_) {
    if (n < seen) continue;
    if (offset == UINT64_MAX) {
      number = n;
      return title;
    }
    if (title.offset > offset) break;
    number = n;
    found = title;
  }
  return found;
}

} // namespace hostbass
