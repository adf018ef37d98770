#include "net/download_source.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace hostbass {
namespace {

// A bounded buffer holds at least this much, whatever the stream's rate.
constexpr uint64_t kMinBuffer = 32 * 1024;
// MP3 and AAC stations send at most 320 kbit/s: a higher icy-br is not
// believed.
constexpr unsigned long kMaxStationKbits = 320;
// A stream that tells its time runs dry below this much audio, whatever the
// bytes that a decoder may take at once.
constexpr uint64_t kDryMs = 200;

// The station's own word for its bit rate (icy-br, kbit/s) beats the
// decoder's, which sees only the first frame of a variable rate.
uint32_t StationByteRate(const std::string& headers) {
  for (size_t at = 0; at < headers.size(); at = headers.find('\0', at) + 1) {
    if (strncasecmp(headers.c_str() + at, "icy-br:", 7) != 0) continue;
    const unsigned long kbits = strtoul(headers.c_str() + at + 7, nullptr, 10);
    return static_cast<uint32_t>(std::min(kbits, kMaxStationKbits) * 125);
  }
  return 0;
}

} // namespace

DownloadSource::DownloadSource(std::shared_ptr<Download> download, std::string hint,
                               uint32_t bufferMs, uint32_t prebufPercent, Deadline openDeadline)
    : download_(std::move(download)), hint_(std::move(hint)), bufferMs_(bufferMs),
      prebufPercent_(std::min<uint32_t>(prebufPercent, 100)), deadline_(openDeadline),
      resumePercent_(prebufPercent_) {}

void DownloadSource::WhenEnded(std::function<void()> ended) {
  whenEnded_ = std::move(ended);
  download_->WhenEnded(whenEnded_);
}

void DownloadSource::SeekByReconnecting(DownloadRequest request) {
  reconnect_ = std::move(request);
  reconnect_->status = false;
}

uint64_t RestrictedRate(const Download& download, uint32_t byteRate, uint32_t percent) {
  const uint64_t rate = download.MeasuredByteRate().value_or(byteRate);
  return std::max<uint64_t>(1, rate * (percent != 0 ? percent : 100) / 100);
}

void DownloadSource::RestrictRate(uint32_t percent) {
  download_->LimitRate(RestrictedRate(*download_, byteRate_, percent));
}

void DownloadSource::LiftRate() { download_->LimitRate(0); }

void DownloadSource::End() { download_->Abandon(); }

uint64_t DownloadSource::Arrived() const { return origin_ + download_->Arrived(); }

// Kept once known, also while a new connection has yet to answer.
std::optional<uint64_t> DownloadSource::Length() const {
  if (!length_)
    if (const std::optional<uint64_t> length = download_->Length()) length_ = origin_ + *length;
  return length_;
}

size_t DownloadSource::Read(void* buffer, size_t size) {
  // Past what has arrived only a probe goes (for a tag at the end): it
  // fails at once rather than wait for the bytes.
  if (position_ > Arrived()) return 0;
  const size_t n = download_->ReadAt(position_ - origin_, buffer, size, deadline_);
  position_ += n;
  download_->Consumed(position_ - origin_);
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

// Within what has arrived and is kept: a decoder that probes the end of a
// stream still arriving learns at once that it cannot. Elsewhere within a
// known length once open, with NET_SEEK, by a new connection asking for
// the range from there.
bool DownloadSource::Seek(uint64_t offset) {
  if (offset <= Arrived() && offset >= origin_ + download_->Kept()) {
    position_ = offset;
    download_->Consumed(position_ - origin_);
    return true;
  }
  const std::optional<uint64_t> length = Length();
  if (!reconnect_ || !open_ || !length || offset > *length) return false;
  DownloadRequest request = *reconnect_;
  request.offset = offset;
  std::shared_ptr<Download> download = Download::Start(request);
  download->Deliver(nullptr, nullptr);
  if (capacity_ > 0) download->SetCapacity(capacity_, capacityMs_);
  download->LimitRate(download_->RateLimit());
  if (whenEnded_) download->WhenEnded(whenEnded_);
  // Under the channel's lock: the transfer before may be inside the download
  // callback, so its thread ends by itself.
  download_->Abandon();
  download_ = std::move(download);
  origin_ = offset;
  position_ = offset;
  // A new connection fills the prebuffer again.
  waiting_ = starting_ = true;
  return true;
}

uint64_t DownloadSource::Unread() const {
  const uint64_t arrived = Arrived();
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
  const std::optional<uint64_t> ms = download_->BufferedMs(position_ - origin_);
  if (unread < size && (!ms || *ms < kDryMs || unread == 0)) waiting_ = true;
  // Playback starts on the prebuffer and resumes on NET_RESUME's share.
  const uint64_t level = starting_ ? prebuffer_ : capacity_ * resumePercent_ / 100;
  const uint64_t levelMs = starting_ ? prebufferMs_ : capacityMs_ * resumePercent_ / 100;
  const bool refilled =
      ms ? unread > 0 && (*ms >= levelMs || unread >= std::max(size, level * kTimedByteSlack))
         : unread >= std::max(size, level);
  if (waiting_ && refilled) waiting_ = starting_ = false;
  return !waiting_;
}

bool DownloadSource::AtEnd() const { return download_->Ended() && Unread() == 0; }

// The buffer is counted in audio time while the stream tells it, the rate
// sizing only the bytes' guard; else in bytes at that rate.
void DownloadSource::KnowByteRate(uint32_t bytesPerSecond) {
  bool icy = false;
  if (const uint32_t station = StationByteRate(download_->Headers(icy))) bytesPerSecond = station;
  byteRate_ = bytesPerSecond;
  capacity_ = std::max<uint64_t>(kMinBuffer, uint64_t(bytesPerSecond) * bufferMs_ / 1000);
  capacityMs_ = bufferMs_;
  prebuffer_ = capacity_ * prebufPercent_ / 100;
  prebufferMs_ = uint64_t(bufferMs_) * prebufPercent_ / 100;
  if (download_->Bounded()) download_->SetCapacity(capacity_, capacityMs_);
}

// Playback starts once the prebuffer is there.
void DownloadSource::EndOpening() {
  deadline_ = Deadline{}; // long past
  open_ = true;
  waiting_ = starting_ = true;
}

// One metadata text at a time, once the decoder has read up to its audio,
// so that each META sync sees its own text and the title changes with the
// song; the title shown since the stream was made is no change.
uint32_t DownloadSource::TakeEvents() {
  uint32_t events = 0;
  uint64_t number = 0;
  if (const std::optional<TitleLog::Title> meta =
          download_->MetaAt(position_ - origin_, metaSeen_, number)) {
    metaSeen_ = number + 1;
    if (Tag(BASS_TAG_META) != meta->text) events |= kEventMeta;
    meta_ = meta->text;
  }
  if (!endSeen_ && download_->Ended()) {
    endSeen_ = true;
    events |= kEventDownloaded;
  }
  return events;
}

std::optional<std::string> DownloadSource::Tag(DWORD type) const {
  // Before playback reaches a title, the first that has arrived shows; so
  // no META sync fires where its audio begins, the text being the same.
  if (type == BASS_TAG_META) {
    if (meta_) return meta_;
    uint64_t number = 0;
    const std::optional<TitleLog::Title> first = download_->MetaAt(UINT64_MAX, 0, number);
    if (!first) return std::nullopt;
    return first->text;
  }
  if (type != BASS_TAG_HTTP && type != BASS_TAG_ICY) return std::nullopt;
  bool icy = false;
  std::string headers = download_->Headers(icy);
  if (headers.empty() || icy != (type == BASS_TAG_ICY)) return std::nullopt;
  return headers + '\0';
}

std::optional<uint64_t> DownloadSource::FilePosition(DWORD mode) const {
  const uint64_t arrived = Arrived();
  const std::optional<uint64_t> length = Length();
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
    const std::optional<uint64_t> ms = download_->BufferedMs(position_ - origin_);
    const uint64_t percent =
        ms && prebufferMs_ > 0 ? *ms * 100 / prebufferMs_ : unread * 100 / prebuffer_;
    return 100 - std::min<uint64_t>(100, percent);
  }
  // The socket that the stream arrives on, while connected; there is no
  // asynchronous file buffer for internet streams.
  case BASS_FILEPOS_SOCKET:
    return download_->Socket();
  default:
    return std::nullopt;
  }
}

} // namespace hostbass
