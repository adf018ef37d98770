// Encoded bytes that a decoder reads: a file, a block of memory or a
// download that is still arriving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bass/bass_types.h"

namespace hostbass {

// What a mod may change of a download while its stream plays.
class DownloadControl {
public:
  // BASS_ATTRIB_NET_RESUME: the percent of the buffer filled again before a
  // stream that ran dry plays on.
  virtual uint32_t Resume() const = 0;
  virtual void SetResume(uint32_t percent) = 0;
  // BASS_ATTRIB_DOWNLOADPROC: the callback that the data goes to, with the
  // user data given when the stream was made.
  virtual DOWNLOADPROC* Proc() const = 0;
  virtual void SetProc(DOWNLOADPROC* proc) = 0;
  // BASS_STREAM_RESTRATE: the download held to `percent` of the stream's
  // rate in real time (100 for 0), or as fast as it comes.
  virtual void RestrictRate(uint32_t percent) = 0;
  virtual void LiftRate() = 0;
  // The stream is freed: its download ends now, though another thread (a
  // download callback freeing it) may still hold the source a while, so
  // that BASS_Free waits for its thread.
  virtual void End() = 0;

protected:
  ~DownloadControl() = default;
};

// What happened to a stream's bytes or to its decoder since the last look,
// for the channel's syncs.
inline constexpr uint32_t kEventMeta = 1;       // new Shoutcast metadata
inline constexpr uint32_t kEventLink = 2;       // a new logical bitstream of a chained Ogg stream
inline constexpr uint32_t kEventDownloaded = 4; // the download ended

class ByteSource {
public:
  virtual ~ByteSource() = default;

  // Up to `size` bytes from the current position. May block while a download
  // is behind; 0 only at the end or after a failure.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Moves to an absolute offset; false when the source cannot go there.
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  // The whole length in bytes, when it is known.
  virtual std::optional<uint64_t> Length() const = 0;
  // How many bytes from the current position Read hands out without
  // blocking; UINT64_MAX for a source that never blocks.
  virtual uint64_t Available() const = 0;

  // Up to `size` bytes that are there now, never blocking: 0 when none is,
  // also while a download refills its buffer after running dry.
  virtual size_t ReadNow(void* buffer, size_t size) { return Read(buffer, size); }
  // Whether `size` bytes (or all that is left) can be read without
  // blocking. A download that ran short says no until its buffer is
  // refilled to the prebuffer level, so that playback resumes on a buffer.
  virtual bool Ready(uint64_t size) { return Available() >= size; }
  // Every byte read and none to come.
  virtual bool AtEnd() const { return Length() && Tell() >= *Length(); }
  // The decoder's estimate of the bytes a second of audio takes, which
  // sizes a download's buffer.
  virtual void KnowByteRate(uint32_t) {}
  // The media type the server named, else the address's extension
  // (".mp3"); empty when neither is known.
  virtual std::string TypeHint() const { return {}; }
  // kEvent bits since the last call.
  virtual uint32_t TakeEvents() { return 0; }
  // A BASS_TAG_ list or text that the bytes' origin has (HTTP, ICY, META).
  virtual std::optional<std::string> Tag(DWORD) const { return std::nullopt; }
  // A download's controls; null for bytes that are all there.
  virtual DownloadControl* Control() { return nullptr; }
  // All Length() bytes in memory, as long as the source lives (a block of
  // memory, a file mapped); null when they cannot be.
  virtual const unsigned char* Map() { return nullptr; }
  // BASS_StreamGetFilePosition's answer for `mode`; nothing when the mode
  // does not apply. A file or memory block is all there at once.
  virtual std::optional<uint64_t> FilePosition(DWORD mode) const {
    const uint64_t length = Length().value_or(0);
    switch (mode) {
    case BASS_FILEPOS_CURRENT:
      return Tell();
    case BASS_FILEPOS_START:
      return 0;
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END:
    case BASS_FILEPOS_SIZE:
      return length;
    case BASS_FILEPOS_AVAILABLE:
      return length > Tell() ? length - Tell() : 0;
    // Read as the decoder asks: no buffer of reads ahead.
    case BASS_FILEPOS_ASYNCBUF:
      return 0;
    default:
      return std::nullopt;
    }
  }
};

} // namespace hostbass
