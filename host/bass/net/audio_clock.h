// How much audio the bytes of a stream hold, measured from the stream
// itself as it arrives, so that a station's buffer is counted in time
// whatever its bit rate: MP3 by its frame headers (libmpg123 parsing frame
// by frame, without decoding), Ogg by its pages' granule positions (libogg;
// Vorbis and Opus links). Other formats tell no time here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace hostbass {

class AudioClock {
public:
  AudioClock();
  ~AudioClock();
  AudioClock(const AudioClock&) = delete;
  AudioClock& operator=(const AudioClock&) = delete;

  // The next bytes of the body, in order.
  void Feed(const char* data, size_t size);
  // Milliseconds of audio in the bytes from `offset` to the end of what was
  // fed; nothing while the format tells no time.
  std::optional<uint64_t> MsAfter(uint64_t offset) const;
  // Nothing before `offset` is asked about any more.
  void Forget(uint64_t offset);

  // The audio that ends within the first `offset` bytes.
  struct Mark {
    uint64_t offset;
    double ms;
  };
  class Parser; // one per format

private:
  std::unique_ptr<Parser> parser_;
  bool decided_ = false;
  unsigned char head_[4] = {};
  size_t headSize_ = 0;
  uint64_t fed_ = 0;
  std::deque<Mark> marks_;
};

} // namespace hostbass
