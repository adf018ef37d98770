// Decoded sample data that a channel plays: interleaved 32-bit floats at the
// source's own rate, pulled a block at a time by the mixer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hostbass {

class DownloadControl;

class PcmSource {
public:
  virtual ~PcmSource() = default;

  virtual uint32_t Rate() const = 0;
  virtual uint32_t Channels() const = 0;
  // Up to `frames` frames. Fewer means the data has ended (Ended()) or is
  // behind for now (a download or a push stream waiting); never blocks on
  // data that is not there.
  virtual size_t Read(float* out, size_t frames) = 0;
  virtual bool Ended() const = 0;
  // The whole length in frames, when known.
  virtual std::optional<uint64_t> Frames() const = 0;
  // Moves to a frame; false when the source cannot go there.
  virtual bool Seek(uint64_t frame) = 0;

  // What a source passed in its latest Read besides frames: the rows of a
  // music (order | row << 16), the notes begun at them, the sync effects met
  // there, and the end of a song that plays on.
  struct Passed {
    struct Note {
      uint32_t at;         // order | row << 16
      uint32_t instrument; // 1 the first
      uint32_t note;       // 0 for C-0
      uint32_t volume;     // 0 to 64
    };
    struct Mark {
      uint32_t at;    // order | row << 16
      uint32_t value; // the effect's x
    };
    std::vector<uint32_t> rows;
    std::vector<Note> notes;
    std::vector<Mark> marks;
    bool end = false;
  };
  virtual const Passed* Passes() const { return nullptr; }
  // Whether Read calls the application's code (a stream procedure), which
  // must run with no lock held.
  virtual bool CallsUser() const { return false; }
  // kEvent bits (sources/byte_source.h) since the last call.
  virtual uint32_t TakeEvents() { return 0; }
  // A BASS_TAG_ list or text that the source has, valid until the next
  // call for the same type; null when it has none.
  virtual const char* Tags(uint32_t) { return nullptr; }
  // BASS_StreamGetFilePosition's answer; nothing when the mode does not
  // apply or the source reads no file.
  virtual std::optional<uint64_t> FilePosition(uint32_t) const { return std::nullopt; }
  // The controls of the download it decodes; null when it decodes none.
  virtual DownloadControl* Control() { return nullptr; }
  // A chained Ogg file's logical bitstreams (BASS_POS_OGG): how many (0
  // for anything else), the frame each starts at, and the one a frame is in.
  virtual uint32_t Links() const { return 0; }
  virtual std::optional<uint64_t> LinkStart(uint32_t) const { return std::nullopt; }
  virtual std::optional<uint32_t> LinkAt(uint64_t) const { return std::nullopt; }
};

} // namespace hostbass
