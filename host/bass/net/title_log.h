// The Shoutcast titles of one download in the order they came, each with
// the offset of the audio that follows it and numbered from 0, so that the
// reader takes each one as it reaches its audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostbass {

class TitleLog {
public:
  struct Title {
    uint64_t offset;
    std::string text;
  };

  // A text that came before the audio from `offset` on, while the reader is
  // at `reader`; one that repeats the last is no new title. Titles behind
  // the reader are dropped but for the latest of them; of those ahead a
  // bounded number is kept, the first ones and the latest, so a title that
  // changes faster than the buffer plays still shows, and the reader
  // reaches each of those in turn.
  void Add(std::string text, uint64_t offset, uint64_t reader);
  // The latest title numbered `seen` or later whose audio begins at or
  // before `offset`, and its number; with `offset` UINT64_MAX, the first
  // one numbered `seen` or later.
  std::optional<Title> At(uint64_t offset, uint64_t seen, uint64_t& number) const;

private:
  std::string last_;
  std::vector<std::pair<uint64_t, Title>> titles_; // numbered
  uint64_t count_ = 0;                             // titles that came in all
};

} // namespace hostbass
