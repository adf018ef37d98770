#include "net/download_source.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace hostbass {
namespace {

// A bounded buffer holds at least this much, whatever the stream's rate.
constexpr uint64_t kMinBuffer = 32 * 1024;

// The station's own word for its bit rate (icy-br, kbit/s) beats the
// decoder's, which sees only the first frame of a variable rate.
uint32_t StationByteRate(const std::string& headers) {
  for (size_t at = 0; at < headers.size(); at = headers.find('\0', at) + 1) {
    if (strncasecmp(headers.c_str() + at, "icy-br:", 7) != 0) continue;
    const unsigned long kbits = strtoul(headers.c_str() + at + 7, nullptr, 10);
    return kbits > 0 && kbits < 100000 ? static_cast<uint32_t>(kbits * 125) : 0;
  }
  return 0;
}

} // namespace

DownloadSource::DownloadSource(std::shared_ptr<Download> download, std::string hint,
                               uint32_t bufferMs, uint32_t prebufPercent, Deadline openDeadline)
    : download_(std::move(download)), hint_(std::move(hint)), bufferMs_(bufferMs),
      prebufPercent_(std::min<uint32_t>(prebufPercent, 100)), deadline_(openDeadline) {}

size_t DownloadSource::Read(void* buffer, size_t size) {
  const size_t n = download_->ReadAt(position_, buffer, size, deadline_);
  position_ += n;
  download_->Consumed(position_);
  return n;
}

size_t DownloadSource::ReadNow(void* buffer, size_t size) {
  if (waiting_ && !Ready(1)) return 0;
  const uint64_t ready = Unread();
  if (ready == 0) {
    if (!download_->Ended()) waiting_ = true;
    return 0;
  }
  return Read(buffer, static_cast<size_t>(std::min<uint64_t>(size, ready)));
}

bool DownloadSource::Seek(uint64_t offset) {
  const std::optional<uint64_t> length = download_->Length();
  if (offset > (length ? *length : download_->Arrived()) || offset < download_->Kept())
    return false;
  position_ = offset;
  return true;
}

uint64_t DownloadSource::Unread() const {
  const uint64_t arrived = download_->Arrived();
  return arrived > position_ ? arrived - position_ : 0;
}

uint64_t DownloadSource::Available() const {
  if (download_->Ended()) return UINT64_MAX;
  return Unread();
}

bool DownloadSource::Ready(uint64_t size) {
  if (download_->Ended()) {
    waiting_ = false;
    return true;
  }
  const uint64_t unread = Unread();
  if (unread < size) waiting_ = true;
  if (waiting_ && unread >= std::max(size, prebuffer_)) waiting_ = false;
  return !waiting_;
}

bool DownloadSource::AtEnd() const { return download_->Ended() && Unread() == 0; }

void DownloadSource::KnowByteRate(uint32_t bytesPerSecond) {
  bool icy = false;
  if (const uint32_t station = StationByteRate(download_->Headers(icy))) bytesPerSecond = station;
  const uint64_t capacity =
      std::max<uint64_t>(kMinBuffer, uint64_t(bytesPerSecond) * bufferMs_ / 1000);
  prebuffer_ = capacity * prebufPercent_ / 100;
  if (download_->Bounded()) download_->SetCapacity(capacity);
}

// Playback starts, as it resumes, once the prebuffer is there.
void DownloadSource::EndOpening() {
  deadline_ = Deadline::max();
  waiting_ = true;
}

// One metadata text at a time, once the decoder has read up to its audio,
// so that each META sync sees its own text and the title changes with the
// song.
uint32_t DownloadSource::TakeEvents() {
  uint32_t events = 0;
  uint64_t number = 0;
  if (const std::optional<Download::Meta> meta = download_->NextMeta(metaSeen_, number);
      meta && meta->offset <= position_) {
    metaSeen_ = number + 1;
    meta_ = meta->text;
    events |= kEventMeta;
  }
  if (!endSeen_ && download_->Ended()) {
    endSeen_ = true;
    events |= kEventDownloaded;
  }
  return events;
}

std::optional<std::string> DownloadSource::Tag(DWORD type) const {
  if (type == BASS_TAG_META) return meta_;
  if (type != BASS_TAG_HTTP && type != BASS_TAG_ICY) return std::nullopt;
  bool icy = false;
  std::string headers = download_->Headers(icy);
  if (headers.empty() || icy != (type == BASS_TAG_ICY)) return std::nullopt;
  return headers + '\0';
}

std::optional<uint64_t> DownloadSource::FilePosition(DWORD mode) const {
  const uint64_t arrived = download_->Arrived();
  const std::optional<uint64_t> length = download_->Length();
  switch (mode) {
  case BASS_FILEPOS_CURRENT:
    return position_;
  case BASS_FILEPOS_START:
    return 0;
  case BASS_FILEPOS_DOWNLOAD:
    return arrived;
  case BASS_FILEPOS_END:
    return length.value_or(arrived);
  case BASS_FILEPOS_SIZE:
    return length.value_or(UINT64_MAX);
  case BASS_FILEPOS_CONNECTED:
    return download_->Ended() ? 0 : 1;
  case BASS_FILEPOS_BUFFER:
  case BASS_FILEPOS_AVAILABLE:
    return Unread();
  case BASS_FILEPOS_BUFFERING: {
    if (!waiting_ || download_->Ended() || prebuffer_ == 0) return 0;
    const uint64_t unread = Unread();
    return unread >= prebuffer_ ? 0 : 100 - unread * 100 / prebuffer_;
  }
  default:
    return std::nullopt;
  }
}

} // namespace hostbass
