#include "mixer/channel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "sources/byte_source.h"
#include "sources/user_streams.h"

namespace hostbass {
namespace {

constexpr size_t kChunkFrames = 512;    // a mix step: slides and syncs move by these
constexpr size_t kPullFrames = 1024;    // frames pulled at once for the resampler
constexpr size_t kHistoryFrames = 8192; // what level and recent data look back on

std::atomic<DWORD> nextSync{1};

} // namespace

Channel::Channel(DWORD handle, std::unique_ptr<PcmSource> source, ChannelInfo info,
                 PushSource* push)
    : handle_(handle), source_(std::move(source)), info_(std::move(info)), push_(push) {
  format_ = {source_->Rate(), (info_.flags & BASS_SAMPLE_MONO) != 0 ? 1u : source_->Channels(),
             (info_.flags & BASS_SAMPLE_FLOAT) != 0};
  freq_ = static_cast<float>(format_.rate);
  history_.assign(kHistoryFrames * format_.channels, 0.0f);
  in_.resize(kPullFrames * 2);
}

int Channel::Play(bool restart) {
  if (Decoding()) return BASS_ERROR_DECODE;
  if (restart || ended_) Rewind();
  playing_ = true;
  paused_ = false;
  wantsFree_ = false;
  return BASS_OK;
}

int Channel::Pause() {
  if (Decoding()) return BASS_ERROR_DECODE;
  if (!playing_) return BASS_ERROR_NOPLAY;
  paused_ = true;
  return BASS_OK;
}

void Channel::Stop() {
  playing_ = paused_ = stalled_ = false;
  if (push_ != nullptr) push_->Clear();
  if ((info_.flags & BASS_STREAM_AUTOFREE) != 0) wantsFree_ = true;
}

DWORD Channel::State() const {
  if (Decoding())
    return ended_ ? BASS_ACTIVE_STOPPED : stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
  if (!playing_) return BASS_ACTIVE_STOPPED;
  if (paused_) return BASS_ACTIVE_PAUSED;
  return stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
}

std::optional<uint64_t> Channel::Length() const { return source_->Frames(); }

bool Channel::SetPosition(uint64_t frame) {
  std::optional<uint64_t> length = Length();
  if (length && frame > *length) return false;
  if (!source_->Seek(frame)) return false;
  position_ = frame;
  inCount_ = inPos_ = 0;
  resampler_.Reset();
  sourceEnded_ = ended_ = stalled_ = false;
  return true;
}

void Channel::Rewind() {
  if (push_ != nullptr) push_->Clear();
  if (SetPosition(0)) return;
  // A push stream has no positions to seek: it starts again empty.
  position_ = 0;
  inCount_ = inPos_ = 0;
  resampler_.Reset();
  sourceEnded_ = ended_ = stalled_ = false;
}

float* Channel::AttributeSlot(DWORD attrib) {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return &freq_;
  case BASS_ATTRIB_VOL:
    return &volume_;
  case BASS_ATTRIB_PAN:
    return &pan_;
  default:
    return nullptr;
  }
}

Channel::Slider* Channel::SliderOf(DWORD attrib) {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return &freqSlide_;
  case BASS_ATTRIB_VOL:
    return &volumeSlide_;
  case BASS_ATTRIB_PAN:
    return &panSlide_;
  default:
    return nullptr;
  }
}

bool Channel::SetAttribute(DWORD attrib, float value) {
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  bool ok = attrib == BASS_ATTRIB_FREQ  ? value >= 100 && value <= 1e6f
            : attrib == BASS_ATTRIB_VOL ? value >= 0
                                        : value >= -1 && value <= 1;
  if (!ok || std::isnan(value)) return false;
  *AttributeSlot(attrib) = value;
  SliderOf(attrib)->active = false;
  return true;
}

float Channel::Attribute(DWORD attrib) const {
  return attrib == BASS_ATTRIB_FREQ ? freq_ : attrib == BASS_ATTRIB_VOL ? volume_ : pan_;
}

void Channel::Slide(DWORD attrib, float value, uint64_t outFrames) {
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  if (outFrames == 0) {
    SetAttribute(attrib, value);
    return;
  }
  *SliderOf(attrib) = {true, *AttributeSlot(attrib), value, outFrames, 0};
}

bool Channel::Sliding(DWORD attrib) const {
  if (attrib == kAttribAny) return freqSlide_.active || volumeSlide_.active || panSlide_.active;
  return attrib == BASS_ATTRIB_FREQ  ? freqSlide_.active
         : attrib == BASS_ATTRIB_VOL ? volumeSlide_.active
                                     : panSlide_.active;
}

void Channel::AdvanceSlides(uint64_t frames) {
  for (DWORD attrib : {BASS_ATTRIB_FREQ, BASS_ATTRIB_VOL, BASS_ATTRIB_PAN}) {
    Slider& slide = *SliderOf(attrib);
    if (!slide.active) continue;
    slide.done = std::min(slide.total, slide.done + frames);
    float t = static_cast<float>(slide.done) / static_cast<float>(slide.total);
    *AttributeSlot(attrib) = slide.from + (slide.to - slide.from) * t;
    if (slide.done == slide.total) {
      *AttributeSlot(attrib) = slide.to;
      slide.active = false;
    }
  }
}

DWORD Channel::AddSync(DWORD type, uint64_t frame, SYNCPROC* proc, void* user) {
  DWORD sync = nextSync++;
  syncs_.push_back({sync, type, frame, proc, user});
  return sync;
}

bool Channel::RemoveSync(DWORD sync) {
  auto it =
      std::find_if(syncs_.begin(), syncs_.end(), [&](const Sync& s) { return s.handle == sync; });
  if (it == syncs_.end()) return false;
  syncs_.erase(it);
  return true;
}

void Channel::Remember(const float* in, size_t frames) {
  const size_t chans = format_.channels;
  for (size_t f = frames > kHistoryFrames ? frames - kHistoryFrames : 0; f < frames; ++f) {
    size_t slot = (historyHead_ + f) % kHistoryFrames;
    std::copy_n(in + f * chans, chans, history_.begin() + static_cast<ptrdiff_t>(slot * chans));
  }
  historyHead_ += frames;
}

size_t Channel::Recent(float* out, size_t frames) const {
  const size_t chans = format_.channels;
  size_t n = std::min({frames, historyHead_, kHistoryFrames});
  for (size_t i = 0; i < n; ++i) {
    size_t slot = (historyHead_ - n + i) % kHistoryFrames;
    std::copy_n(history_.begin() + static_cast<ptrdiff_t>(slot * chans), chans, out + i * chans);
  }
  return n;
}

void Channel::Level(size_t frames, float& left, float& right) const {
  const size_t chans = format_.channels;
  left = right = 0;
  size_t n = std::min({frames, historyHead_, kHistoryFrames});
  for (size_t i = 0; i < n; ++i) {
    const float* frame = &history_[(historyHead_ - n + i) % kHistoryFrames * chans];
    for (size_t c = 0; c < chans; ++c) {
      float v = std::fabs(frame[c]);
      if (chans == 1 || c % 2 == 0) left = std::max(left, v);
      if (chans == 1 || c % 2 == 1) right = std::max(right, v);
    }
  }
}

// Calls or queues the syncs of `kind`: for position syncs, those that the
// position reached in moving from `from` to `to` (a sync at 0 when it
// starts there).
void Channel::Fire(DWORD kind, uint64_t from, uint64_t to, std::vector<FiredSync>* later,
                   DWORD data) {
  std::vector<Sync> due;
  for (auto it = syncs_.begin(); it != syncs_.end();) {
    bool hit = (it->type & kSyncTypeMask) == kind &&
               (kind != BASS_SYNC_POS || (it->frame > from && it->frame <= to) ||
                (it->frame == 0 && from == 0 && to > 0));
    if (hit) due.push_back(*it);
    it = hit && (it->type & BASS_SYNC_ONETIME) != 0 ? syncs_.erase(it) : it + 1;
  }
  for (const Sync& sync : due) {
    if (later != nullptr && (sync.type & BASS_SYNC_MIXTIME) == 0)
      later->push_back({sync.proc, sync.handle, handle_, sync.user, data});
    else
      sync.proc(sync.handle, handle_, data, sync.user);
  }
}

void Channel::FireSourceEvents(std::vector<FiredSync>* later) {
  while (const uint32_t events = source_->TakeEvents()) {
    if ((events & kEventMeta) != 0) Fire(BASS_SYNC_META, 0, 0, later);
    if ((events & kEventLink) != 0) Fire(BASS_SYNC_OGG_CHANGE, 0, 0, later);
    if ((events & kEventDownloaded) != 0) Fire(BASS_SYNC_DOWNLOAD, 0, 0, later);
  }
}

// STALL's data: 0 when the data ran short, 1 when playback resumes.
void Channel::SetStalled(bool stalled, std::vector<FiredSync>* later) {
  if (stalled == stalled_) return;
  stalled_ = stalled;
  Fire(BASS_SYNC_STALL, 0, 0, later, stalled ? 0 : 1);
}

// Frames of the channel's format from the source, stopping at the next
// position sync so that it is called at its very frame.
size_t Channel::Pull(float* out, size_t frames, std::vector<FiredSync>* later) {
  const size_t chans = source_->Channels();
  size_t done = 0;
  while (done < frames && !sourceEnded_ && !freed_) {
    size_t want = frames - done;
    for (const Sync& sync : syncs_)
      if ((sync.type & kSyncTypeMask) == BASS_SYNC_POS && sync.frame > position_)
        want = std::min<size_t>(want, static_cast<size_t>(sync.frame - position_));
    pulled_.resize(want * chans);
    size_t got = source_->Read(pulled_.data(), want);
    FireSourceEvents(later);
    float* dest = out + done * format_.channels;
    if (chans == format_.channels) {
      std::copy_n(pulled_.begin(), got * chans, dest);
    } else {
      for (size_t f = 0; f < got; ++f) {
        float sum = 0;
        for (size_t c = 0; c < chans; ++c)
          sum += pulled_[f * chans + c];
        dest[f] = sum / static_cast<float>(chans);
      }
    }
    Remember(dest, got);
    uint64_t from = position_;
    position_ += got;
    done += got;
    if (got > 0) Fire(BASS_SYNC_POS, from, position_, later);
    if (got < want) {
      if (!source_->Ended()) break; // behind: the rest waits
      if ((info_.flags & BASS_SAMPLE_LOOP) != 0 && source_->Seek(0)) {
        Fire(BASS_SYNC_END, 0, 0, later);
        position_ = 0;
        continue;
      }
      sourceEnded_ = true;
    }
  }
  return done;
}

void Channel::ToStereo(const float* in, size_t frames, float* out) const {
  const size_t chans = format_.channels;
  for (size_t f = 0; f < frames; ++f) {
    out[2 * f] = in[f * chans];
    out[2 * f + 1] = in[f * chans + (chans > 1 ? 1 : 0)];
  }
}

// Stereo frames at the output rate: straight from the source when the rates
// agree, else through the resampler.
size_t Channel::Produce(float* stereo, size_t frames, double ratio, std::vector<FiredSync>* later) {
  bool resample = ratio != 1.0;
  if (resample != resampling_) {
    // Switching paths drops what the other one held.
    inCount_ = inPos_ = 0;
    resampler_.Reset();
    resampling_ = resample;
  }
  if (!resample) {
    raw_.resize(frames * format_.channels);
    size_t got = Pull(raw_.data(), frames, later);
    ToStereo(raw_.data(), got, stereo);
    return got;
  }
  size_t made = 0;
  while (made < frames && !freed_) {
    if (inPos_ == inCount_ && !sourceEnded_) {
      raw_.resize(kPullFrames * format_.channels);
      inCount_ = Pull(raw_.data(), kPullFrames, later);
      inPos_ = 0;
      ToStereo(raw_.data(), inCount_, in_.data());
      if (inCount_ == 0 && !sourceEnded_) break; // behind
    }
    size_t used = 0, gen = 0;
    bool end = sourceEnded_;
    if (!resampler_.Process(in_.data() + inPos_ * 2, inCount_ - inPos_, end, ratio,
                            stereo + made * 2, frames - made, used, gen))
      break;
    inPos_ += used;
    made += gen;
    if (used == 0 && gen == 0) break; // drained, or nothing more for now
  }
  return made;
}

void Channel::Finish(std::vector<FiredSync>* later) {
  ended_ = true;
  playing_ = paused_ = stalled_ = false;
  if ((info_.flags & BASS_STREAM_AUTOFREE) != 0) wantsFree_ = true;
  Fire(BASS_SYNC_END, 0, 0, later);
}

void Channel::Mix(float* mix, size_t frames, uint32_t outRate, std::vector<FiredSync>& later) {
  float stereo[kChunkFrames * 2];
  size_t done = 0;
  while (done < frames && playing_ && !paused_ && !freed_) {
    size_t chunk = std::min(frames - done, kChunkFrames);
    float vol0 = volume_, pan0 = pan_;
    AdvanceSlides(chunk);
    double ratio = static_cast<double>(outRate) / static_cast<double>(freq_);
    size_t made = Produce(stereo, chunk, ratio, &later);
    // Gains move linearly across the step, so a slide has no steps.
    for (size_t f = 0; f < made; ++f) {
      float t = static_cast<float>(f + 1) / static_cast<float>(chunk);
      float vol = vol0 + (volume_ - vol0) * t;
      float pan = pan0 + (pan_ - pan0) * t;
      mix[(done + f) * 2] += stereo[2 * f] * vol * std::min(1.0f, 1.0f - pan);
      mix[(done + f) * 2 + 1] += stereo[2 * f + 1] * vol * std::min(1.0f, 1.0f + pan);
    }
    done += made;
    if (made < chunk) {
      if (sourceEnded_ && inPos_ == inCount_)
        Finish(&later);
      else
        SetStalled(true, &later);
      return;
    }
    SetStalled(false, &later);
    // Played to the very end of a known length: stopped now, not a step late.
    if (!resampling_ && (info_.flags & BASS_SAMPLE_LOOP) == 0 && Length() &&
        position_ >= *Length()) {
      Finish(&later);
      return;
    }
  }
}

size_t Channel::Decode(float* out, size_t frames) {
  if (ended_) return 0;
  size_t got = Pull(out, frames, nullptr);
  SetStalled(got < frames && !sourceEnded_, nullptr);
  bool atLength = (info_.flags & BASS_SAMPLE_LOOP) == 0 && Length() && position_ >= *Length();
  if (sourceEnded_ || atLength) Finish(nullptr);
  return got;
}

} // namespace hostbass
