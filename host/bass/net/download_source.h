// The encoded bytes of an internet stream for its decoder: a download that
// may still be arriving, with its tags, events and file positions.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "net/download.h"
#include "sources/byte_source.h"

namespace hostbass {

// The RESTRATE flag's bytes a second: `percent` (100 for 0) of the stream's
// rate, where the rate that its own time measures beats the decoder's and
// the station's word (`byteRate`).
uint64_t RestrictedRate(const Download& download, uint32_t byteRate, uint32_t percent);

class DownloadSource : public ByteSource, public DownloadControl {
public:
  // `bufferMs` and `prebufPercent` size a bounded buffer once the decoder
  // knows the byte rate: in audio time where the stream tells it, else in
  // bytes at that rate. Reads block until `openDeadline` at most until
  // EndOpening, and never after: a decoder reads under its channel's lock.
  DownloadSource(std::shared_ptr<Download> download, std::string hint, uint32_t bufferMs,
                 uint32_t prebufPercent, Deadline openDeadline);

  // Blocks until bytes arrive, the download ends or fails, or it times out.
  size_t Read(void* buffer, size_t size) override;
  size_t ReadNow(void* buffer, size_t size) override;
  // Within what has arrived and is still kept; with SeekByReconnecting,
  // anywhere within a known length once open, without waiting: the stream
  // stalls until the new connection brings the bytes.
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return position_; }
  std::optional<uint64_t> Length() const override;
  // What has arrived past the position; once the download has ended, Read
  // never blocks again.
  uint64_t Available() const override;
  bool Ready(uint64_t size) override;
  bool AtEnd() const override;
  void KnowByteRate(uint32_t bytesPerSecond) override;
  std::string TypeHint() const override { return hint_; }
  uint32_t TakeEvents() override;
  std::optional<std::string> Tag(DWORD type) const override;
  std::optional<uint64_t> FilePosition(DWORD mode) const override;
  DownloadControl* Control() override { return this; }

  // Starts at the prebuffer's percent.
  uint32_t Resume() const override { return resumePercent_; }
  void SetResume(uint32_t percent) override { resumePercent_ = std::min<uint32_t>(percent, 100); }
  DOWNLOADPROC* Proc() const override { return download_->Proc(); }
  void SetProc(DOWNLOADPROC* proc) override { download_->SetProc(proc); }
  void RestrictRate(uint32_t percent) override;
  void LiftRate() override;
  void End() override;

  // The decoder is open: reads no longer wait, and playback waits for the
  // prebuffer.
  void EndOpening();
  // NET_SEEK: a seek outside what is kept asks `request`'s address for the
  // range from there, on a new connection.
  void SeekByReconnecting(DownloadRequest request);
  // `ended` is called when the download (or a reconnect's) ends by itself,
  // on the transfer's thread.
  void WhenEnded(std::function<void()> ended);
  // The bytes a second of audio as the decoder (or the station) tells them.
  uint32_t ByteRate() const { return byteRate_; }
  // What must be buffered ahead for playback to start: the audio time while
  // the stream tells it, else the bytes.
  uint64_t PrebufferBytes() const { return prebuffer_; }
  uint64_t PrebufferMs() const { return prebufferMs_; }

private:
  uint64_t Unread() const;
  // The end of what has arrived, as an offset of the whole body.
  uint64_t Arrived() const;

  std::shared_ptr<Download> download_;
  const std::string hint_;
  const uint32_t bufferMs_;
  const uint32_t prebufPercent_;
  Deadline deadline_;
  bool open_ = false;                      // EndOpening came
  mutable std::optional<uint64_t> length_; // the whole body's, once known
  uint64_t position_ = 0;
  uint64_t origin_ = 0; // the body's offset of the download's first byte
  std::optional<DownloadRequest> reconnect_;
  std::function<void()> whenEnded_;
  uint64_t capacity_ = 0;
  uint64_t capacityMs_ = 0;
  uint32_t byteRate_ = 0; // the decoder's (or the station's) rate
  uint64_t prebuffer_ = 0;
  uint64_t prebufferMs_ = 0;
  uint32_t resumePercent_;
  bool waiting_ = false;  // starting, or ran dry: refilling
  bool starting_ = false; // to the prebuffer level, else to the resume level
  uint64_t metaSeen_ = 0; // metadata texts taken
  std::optional<std::string> meta_;
  bool endSeen_ = false;
};

} // namespace hostbass
