#include "mixer/channel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "sources/byte_source.h"
#include "sources/user_streams.h"

namespace hostbass {
namespace {

constexpr size_t kChunkFrames = 512;        // a mix step: slides and syncs move by these
constexpr size_t kPullFrames = 1024;        // frames pulled at once for the resampler
constexpr size_t kHistoryFrames = 8192;     // what level and recent data look back on
constexpr size_t kMaxHistoryFrames = 32768; // grown to when asked for, for the largest FFT
constexpr float kCpuSmoothing = 0.05f;

std::atomic<DWORD> nextHandle{1}; // syncs, DSPs and effects
std::atomic<bool> floatDspOption{false};
std::atomic<uint64_t> nextOrder{0};

// Which attributes a stream keeps as given, with their ranges; the read-only
// ones are measured.
struct StoredAttribute {
  DWORD attrib;
  float low, high, initial;
};
constexpr StoredAttribute kStored[] = {
    {BASS_ATTRIB_EAXMIX, -1, 1, -1},
    {BASS_ATTRIB_NOBUFFER, 0, 1, 0},
    {BASS_ATTRIB_SRC, 0, 4, 2},
    {BASS_ATTRIB_NORAMP, 0, 3, 0},
    {BASS_ATTRIB_BUFFER, 0, 5, 0},
    {BASS_ATTRIB_GRANULE, 0, 1e9f, 0},
    {BASS_ATTRIB_TAIL, 0, 1e6f, 0},
    {BASS_ATTRIB_PUSH_LIMIT, 0, 4e9f, 0},
    {BASS_ATTRIB_VOLDSP_PRIORITY, -2.2e9f, 2.2e9f, INT32_MIN},
};

const StoredAttribute* Stored(DWORD attrib) {
  for (const StoredAttribute& s : kStored)
    if (s.attrib == attrib) return &s;
  return nullptr;
}

float Db(float gain) { return 20 * std::log10(std::max(gain, 1e-5f)); }

} // namespace

void SetFloatDsp(bool on) { floatDspOption = on; }

namespace {

std::atomic<DWORD> sampleVolume{10000}, streamVolume{10000}, musicVolume{10000};

std::atomic<DWORD>& GlobalVolume(DWORD option) {
  return option == BASS_CONFIG_GVOL_SAMPLE  ? sampleVolume
         : option == BASS_CONFIG_GVOL_MUSIC ? musicVolume
                                            : streamVolume;
}

// The global volume of a channel's kind, as a gain.
float GlobalGain(DWORD ctype) {
  const DWORD option = ctype == BASS_CTYPE_SAMPLE ? BASS_CONFIG_GVOL_SAMPLE
                       // the music types: 0x2000n, with or without the MO3 flag
                       : (ctype & 0xFFFF0000) == BASS_CTYPE_MUSIC_MOD ? BASS_CONFIG_GVOL_MUSIC
                                                                      : BASS_CONFIG_GVOL_STREAM;
  return static_cast<float>(GlobalVolume(option).load()) / 10000.0f;
}

} // namespace

void SetGlobalVolume(DWORD option, DWORD value) { GlobalVolume(option) = value; }

Channel::Channel(DWORD handle, std::unique_ptr<PcmSource> source, ChannelInfo info,
                 PushSource* push)
    : handle_(handle), source_(std::move(source)), info_(std::move(info)),
      decoding_((info_.flags & BASS_STREAM_DECODE) != 0), push_(push) {
  format_ =
      SampleFormatOf(source_->Rate(),
                     (info_.flags & BASS_SAMPLE_MONO) != 0 ? 1u : source_->Channels(), info_.flags);
  freq_ = static_cast<float>(format_.rate);
  for (const StoredAttribute& s : kStored)
    stored_[s.attrib] = s.initial;
}

DWORD Channel::SetFlags(DWORD flags, DWORD mask) {
  constexpr DWORD kChangeable = BASS_SAMPLE_LOOP | BASS_STREAM_AUTOFREE;
  mask &= kChangeable;
  info_.flags = (info_.flags & ~mask) | (flags & mask);
  return info_.flags;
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
  ++epoch_;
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

std::vector<FiredSync> Channel::Free() {
  Stop();
  freed_ = true;
  Fire(BASS_SYNC_FREE, 0, 0, nullptr);
  return TakeFired();
}

std::optional<uint64_t> Channel::Length() const { return source_->Frames(); }

bool Channel::SetPosition(uint64_t frame) {
  std::optional<uint64_t> length = Length();
  if (length && frame > *length) return false;
  if (!source_->Seek(frame)) return false;
  ++epoch_;
  position_ = frame;
  inCount_ = inPos_ = 0;
  ahead_.clear();
  aheadPos_ = 0;
  if (resampler_ != nullptr) resampler_->Reset();
  ResetEffects();
  sourceEnded_ = ended_ = stalled_ = false;
  Fire(BASS_SYNC_SETPOS, 0, 0, nullptr);
  return true;
}

void Channel::Rewind() {
  if (push_ != nullptr) push_->Clear();
  if (SetPosition(0)) return;
  // A push stream has no positions to seek: it starts again empty.
  ++epoch_;
  position_ = 0;
  inCount_ = inPos_ = 0;
  ahead_.clear();
  aheadPos_ = 0;
  if (resampler_ != nullptr) resampler_->Reset();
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
  case BASS_ATTRIB_VOLDSP:
    return &volumeDsp_;
  default:
    return Stored(attrib) != nullptr ? &stored_[attrib] : nullptr;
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

bool Channel::KnownAttribute(DWORD attrib) {
  return attrib == BASS_ATTRIB_FREQ || attrib == BASS_ATTRIB_VOL || attrib == BASS_ATTRIB_PAN ||
         attrib == BASS_ATTRIB_VOLDSP || attrib == BASS_ATTRIB_CPU ||
         attrib == BASS_ATTRIB_BITRATE || Stored(attrib) != nullptr;
}

bool Channel::ValidAttribute(DWORD attrib, float value) const {
  if (std::isnan(value)) return false;
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return value == 0 || (value >= 100 && value <= 1e6f);
  case BASS_ATTRIB_VOL:
  case BASS_ATTRIB_VOLDSP:
    return value >= 0;
  case BASS_ATTRIB_PAN:
    return value >= -1 && value <= 1;
  default:
    const StoredAttribute* stored = Stored(attrib);
    return stored != nullptr && value >= stored->low && value <= stored->high;
  }
}

bool Channel::SetAttribute(DWORD attrib, float value) {
  if (!ValidAttribute(attrib, value)) return false;
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  *AttributeSlot(attrib) = value;
  if (Slider* slider = SliderOf(attrib)) slider->active = false;
  if (attrib == BASS_ATTRIB_VOL) stopAfterFade_ = false;
  if (attrib == BASS_ATTRIB_VOLDSP || attrib == BASS_ATTRIB_VOLDSP_PRIORITY) SetVolumeDsp();
  Fire(BASS_SYNC_ATTRIB, 0, 0, nullptr, attrib);
  return true;
}

float Channel::Attribute(DWORD attrib) const {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return freq_;
  case BASS_ATTRIB_VOL:
    return volume_;
  case BASS_ATTRIB_PAN:
    return pan_;
  case BASS_ATTRIB_VOLDSP:
    return volumeDsp_;
  case BASS_ATTRIB_CPU:
    return cpu_;
  case BASS_ATTRIB_BITRATE: {
    std::optional<uint64_t> frames = Length();
    if (info_.fileBytes == 0 || !frames || *frames == 0) return 0;
    double seconds = static_cast<double>(*frames) / format_.rate;
    return static_cast<float>(static_cast<double>(info_.fileBytes) * 8 / seconds / 1000);
  }
  default:
    return stored_.at(attrib);
  }
}

// A volume slide to -1 fades out and then stops the channel.
void Channel::Slide(DWORD attrib, float value, uint64_t outFrames) {
  const bool log = (attrib & BASS_SLIDE_LOG) != 0;
  attrib &= ~BASS_SLIDE_LOG;
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  const bool fadeOut = attrib == BASS_ATTRIB_VOL && value < 0;
  if (fadeOut) value = 0;
  if (outFrames == 0) {
    SetAttribute(attrib, value);
    if (fadeOut) Stop();
    return;
  }
  *SliderOf(attrib) = {true, log, *AttributeSlot(attrib), value, outFrames, 0};
  if (attrib == BASS_ATTRIB_VOL) stopAfterFade_ = fadeOut;
}

bool Channel::Sliding(DWORD attrib) const {
  attrib &= ~BASS_SLIDE_LOG;
  if (attrib == kAttribAny) return freqSlide_.active || volumeSlide_.active || panSlide_.active;
  return attrib == BASS_ATTRIB_FREQ  ? freqSlide_.active
         : attrib == BASS_ATTRIB_VOL ? volumeSlide_.active
         : attrib == BASS_ATTRIB_PAN ? panSlide_.active
                                     : false;
}

void Channel::AdvanceSlides(uint64_t frames, std::vector<FiredSync>* later) {
  for (DWORD attrib : {BASS_ATTRIB_FREQ, BASS_ATTRIB_VOL, BASS_ATTRIB_PAN}) {
    Slider& slide = *SliderOf(attrib);
    if (!slide.active) continue;
    slide.done = std::min(slide.total, slide.done + frames);
    float t = static_cast<float>(slide.done) / static_cast<float>(slide.total);
    *AttributeSlot(attrib) =
        slide.log && slide.from > 0 && slide.to > 0
            ? std::pow(10.0f, (Db(slide.from) + (Db(slide.to) - Db(slide.from)) * t) / 20)
            : slide.from + (slide.to - slide.from) * t;
    if (slide.done == slide.total) {
      *AttributeSlot(attrib) = slide.to;
      slide.active = false;
      Fire(BASS_SYNC_SLIDE, 0, 0, later, attrib);
      if (attrib == BASS_ATTRIB_VOL && stopAfterFade_) {
        stopAfterFade_ = false;
        Stop();
      }
    }
  }
}

DWORD Channel::AddSync(DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  DWORD sync = nextHandle++;
  syncs_.push_back({sync, type, param, proc, user});
  return sync;
}

bool Channel::RemoveSync(DWORD sync) {
  auto it =
      std::find_if(syncs_.begin(), syncs_.end(), [&](const Sync& s) { return s.handle == sync; });
  if (it == syncs_.end()) return false;
  syncs_.erase(it);
  return true;
}

void Channel::SortChain() {
  std::stable_sort(chain_.begin(), chain_.end(), [](const auto& a, const auto& b) {
    return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
  });
}

DWORD Channel::AddDsp(DSPPROC* proc, void* user, int priority) {
  auto stage = std::make_shared<Stage>();
  stage->handle = nextHandle++;
  stage->priority = priority;
  stage->order = nextOrder++;
  stage->proc = proc;
  stage->user = user;
  chain_.push_back(stage);
  SortChain();
  return stage->handle;
}

DWORD Channel::AddEffect(DWORD type, int priority) {
  std::unique_ptr<Effect> effect = MakeEffect(type, format_.rate, format_.channels);
  if (effect == nullptr) return 0;
  auto stage = std::make_shared<Stage>();
  stage->handle = nextHandle++;
  stage->priority = priority;
  stage->order = nextOrder++;
  stage->effect = std::move(effect);
  chain_.push_back(stage);
  SortChain();
  return stage->handle;
}

bool Channel::RemoveStage(DWORD handle) {
  auto it = std::find_if(chain_.begin(), chain_.end(),
                         [&](const auto& s) { return s->handle == handle && !s->volume; });
  if (it == chain_.end()) return false;
  (*it)->removed = true; // a chain being run skips it from now on
  chain_.erase(it);
  return true;
}

Effect* Channel::FindEffect(DWORD handle) {
  for (const auto& stage : chain_)
    if (stage->handle == handle) return stage->effect.get();
  return nullptr;
}

bool Channel::SetStagePriority(DWORD handle, int priority) {
  for (const auto& stage : chain_) {
    if (stage->handle != handle || stage->volume) continue;
    stage->priority = priority;
    SortChain();
    return true;
  }
  return false;
}

void Channel::ResetEffects() {
  for (const auto& stage : chain_)
    if (stage->effect != nullptr) stage->effect->Reset();
}

// BASS_ATTRIB_VOLDSP is a stage of the chain at BASS_ATTRIB_VOLDSP_PRIORITY,
// there while it is not 1.
void Channel::SetVolumeDsp() {
  auto it = std::find_if(chain_.begin(), chain_.end(), [](const auto& s) { return s->volume; });
  if (it != chain_.end()) {
    (*it)->removed = true;
    chain_.erase(it);
  }
  if (volumeDsp_ == 1) return;
  auto stage = std::make_shared<Stage>();
  stage->handle = 0;
  stage->priority = static_cast<int>(stored_[BASS_ATTRIB_VOLDSP_PRIORITY]);
  stage->order = nextOrder++;
  stage->volume = true;
  chain_.push_back(stage);
  SortChain();
}

void Channel::Apply3d(const Listener3d& listener) {
  placement_ = Place(listener, pending3d_);
  placed_ = true;
}

void Channel::Remember(const float* in, size_t frames) {
  const size_t chans = format_.channels;
  if (history_.empty()) {
    historyFrames_ = kHistoryFrames;
    history_.assign(historyFrames_ * chans, 0.0f);
  }
  // Only the latest that fit, in at most two pieces around the ring's end.
  if (frames > historyFrames_) {
    historyHead_ += frames - historyFrames_;
    in += (frames - historyFrames_) * chans;
    frames = historyFrames_;
  }
  size_t slot = historyHead_ % historyFrames_;
  size_t first = std::min(frames, historyFrames_ - slot);
  std::copy_n(in, first * chans, history_.begin() + static_cast<ptrdiff_t>(slot * chans));
  std::copy_n(in + first * chans, (frames - first) * chans, history_.begin());
  historyHead_ += frames;
}

size_t Channel::Recent(float* out, size_t frames) {
  const size_t chans = format_.channels;
  size_t n = std::min({frames, historyHead_, historyFrames_});
  for (size_t i = 0; i < n; ++i) {
    size_t slot = (historyHead_ - n + i) % historyFrames_;
    std::copy_n(history_.begin() + static_cast<ptrdiff_t>(slot * chans), chans, out + i * chans);
  }
  // Keeps more from now on when asked for more than it keeps.
  if (frames > historyFrames_ && historyFrames_ < kMaxHistoryFrames && !history_.empty()) {
    std::vector<float> kept(n * chans);
    std::copy_n(out, n * chans, kept.begin());
    historyFrames_ = std::min(kMaxHistoryFrames, std::max(frames, historyFrames_));
    history_.assign(historyFrames_ * chans, 0.0f);
    historyHead_ = 0;
    Remember(kept.data(), n);
  }
  return n;
}

size_t Channel::Levels(size_t frames, bool rms, float* levels) const {
  const size_t chans = format_.channels;
  std::fill_n(levels, chans, 0.0f);
  size_t n = std::min({frames, historyHead_, historyFrames_});
  for (size_t i = 0; i < n; ++i) {
    const float* frame = &history_[(historyHead_ - n + i) % historyFrames_ * chans];
    for (size_t c = 0; c < chans; ++c)
      levels[c] = rms ? levels[c] + frame[c] * frame[c] : std::max(levels[c], std::fabs(frame[c]));
  }
  if (rms && n > 0)
    for (size_t c = 0; c < chans; ++c)
      levels[c] = std::sqrt(levels[c] / static_cast<float>(n));
  return n;
}

template <class Call> bool Channel::Unlocked(Call&& call) {
  const uint64_t epoch = epoch_;
  Lock* lock = lock_;
  lock_ = nullptr;
  lock->unlock();
  call();
  lock->lock();
  lock_ = lock;
  return !freed_ && epoch == epoch_;
}

// Calls or queues the syncs of `kind`: for position syncs, those that the
// position reached in moving from `from` to `to` (a sync at 0 when it
// starts there). While processing, mix-time syncs (and all of a decoding
// channel's) are called at once, the others go to `later`; in an API call
// they are queued for its end.
void Channel::Fire(DWORD kind, uint64_t from, uint64_t to, std::vector<FiredSync>* later,
                   DWORD data) {
  std::vector<Sync> due;
  for (auto it = syncs_.begin(); it != syncs_.end();) {
    bool hit = (it->type & kSyncTypeMask) == kind;
    if (kind == BASS_SYNC_POS)
      hit =
          hit && ((it->param > from && it->param <= to) || (it->param == 0 && from == 0 && to > 0));
    if (kind == BASS_SYNC_ATTRIB) hit = hit && (it->param == 0 || it->param == data);
    if (hit) due.push_back(*it);
    it = hit && (it->type & BASS_SYNC_ONETIME) != 0 ? syncs_.erase(it) : it + 1;
  }
  Dispatch(due, later, data);
}

void Channel::Dispatch(const std::vector<Sync>& due, std::vector<FiredSync>* later, DWORD data) {
  for (const Sync& sync : due) {
    FiredSync fired{sync.proc, sync.handle, handle_, data, sync.user};
    const bool now = lock_ != nullptr && (later == nullptr || (sync.type & BASS_SYNC_MIXTIME) != 0);
    if (now)
      Unlocked([&] { fired.Call(); });
    else if (later != nullptr && lock_ != nullptr)
      later->push_back(fired);
    else
      fired_.push_back(fired);
  }
}

// The syncs of what the source passed: MUSICPOS ones at an order and row
// (0xFFFF for any), END ones at the end of a song that plays on.
void Channel::FirePassed(const PcmSource::Passed& passed, std::vector<FiredSync>* later) {
  const auto matches = [](uint64_t wanted, uint32_t at) {
    const auto order = static_cast<uint32_t>(wanted & 0xFFFF),
               row = static_cast<uint32_t>(wanted >> 16 & 0xFFFF);
    return (order == 0xFFFF || order == (at & 0xFFFF)) && (row == 0xFFFF || row == at >> 16);
  };
  for (uint32_t at : passed.rows) {
    std::vector<Sync> due;
    for (auto it = syncs_.begin(); it != syncs_.end();) {
      bool hit = (it->type & kSyncTypeMask) == BASS_SYNC_MUSICPOS && matches(it->param, at);
      if (hit) due.push_back(*it);
      it = hit && (it->type & BASS_SYNC_ONETIME) != 0 ? syncs_.erase(it) : it + 1;
    }
    Dispatch(due, later, 0);
  }
  if (passed.end) Fire(BASS_SYNC_END, 0, 0, later);
}

// A stream procedure is called with the mutex let go.
size_t Channel::ReadSource(float* out, size_t frames) {
  if (!source_->CallsUser() || lock_ == nullptr) return source_->Read(out, frames);
  size_t got = 0;
  return Unlocked([&] { got = source_->Read(out, frames); }) ? got : 0;
}

// The chain on a piece of the channel's data; false when a DSP freed,
// stopped or moved the channel.
bool Channel::RunChain(float* data, size_t frames) {
  if (chain_.empty()) return true;
  const std::vector<std::shared_ptr<Stage>> stages = chain_; // a DSP may change the chain
  const bool floatDsp = format_.isFloat || floatDspOption;
  const SampleFormat dspFormat{format_.rate, format_.channels, floatDsp,
                               !floatDsp && format_.is8Bit};
  for (const auto& stage : stages) {
    if (stage->removed) continue;
    if (stage->effect != nullptr) {
      stage->effect->Process(data, frames);
      continue;
    }
    if (stage->volume) {
      for (size_t i = 0; i < frames * format_.channels; ++i)
        data[i] *= volumeDsp_;
      continue;
    }
    if (lock_ == nullptr) continue;
    const DWORD bytes = static_cast<DWORD>(frames * dspFormat.BytesPerFrame());
    void* buffer = data;
    if (!floatDsp) {
      dspBytes_.resize(bytes);
      FloatsToBytes(dspFormat, data, frames, dspBytes_.data());
      buffer = dspBytes_.data();
    }
    if (!Unlocked([&] { stage->proc(stage->handle, handle_, buffer, bytes, stage->user); }))
      return false;
    if (!floatDsp) BytesToFloats(dspFormat, dspBytes_.data(), frames, data);
  }
  return true;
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

// Frames of the channel's format from the source through the chain,
// stopping at the next position sync so that it is called at its very
// frame. Stops early when a callback freed, stopped or moved the channel.
size_t Channel::Pull(float* out, size_t frames, std::vector<FiredSync>* later) {
  const size_t chans = source_->Channels();
  // What was rendered ahead comes first: it has been through the chain.
  size_t done = std::min(frames, (ahead_.size() - aheadPos_) / format_.channels);
  std::copy_n(ahead_.begin() + static_cast<ptrdiff_t>(aheadPos_), done * format_.channels, out);
  aheadPos_ += done * format_.channels;
  if (aheadPos_ == ahead_.size()) ahead_.clear(), aheadPos_ = 0;
  while (done < frames && !sourceEnded_ && !freed_) {
    const uint64_t epoch = epoch_;
    size_t want = frames - done;
    for (const Sync& sync : syncs_)
      if ((sync.type & kSyncTypeMask) == BASS_SYNC_POS && sync.param > position_)
        want = std::min<size_t>(want, static_cast<size_t>(sync.param - position_));
    float* dest = out + done * format_.channels;
    size_t got;
    if (chans == format_.channels) {
      got = ReadSource(dest, want);
    } else {
      pulled_.resize(want * chans);
      got = ReadSource(pulled_.data(), want);
      for (size_t f = 0; f < got; ++f) {
        float sum = 0;
        for (size_t c = 0; c < chans; ++c)
          sum += pulled_[f * chans + c];
        dest[f] = sum / static_cast<float>(chans);
      }
    }
    if (epoch != epoch_ || freed_) break;
    FireSourceEvents(later);
    if (epoch != epoch_ || freed_) break;
    if (got > 0 && !RunChain(dest, got)) break;
    Remember(dest, got);
    uint64_t from = position_;
    position_ += got;
    done += got;
    if (got > 0) Fire(BASS_SYNC_POS, from, position_, later);
    if (epoch != epoch_ || freed_) break;
    if (const PcmSource::Passed* passed = source_->Passes()) FirePassed(*passed, later);
    if (epoch != epoch_ || freed_) break;
    if (got < want) {
      if (!source_->Ended()) break; // behind: the rest waits
      if ((info_.flags & BASS_SAMPLE_LOOP) != 0 && source_->Seek(0)) {
        position_ = 0;
        Fire(BASS_SYNC_END, 0, 0, later);
        continue;
      }
      sourceEnded_ = true;
    }
  }
  return done;
}

void Channel::ToStereo(const float* in, size_t frames, float* out) const {
  const size_t chans = format_.channels;
  if (chans == 2) {
    std::copy_n(in, frames * 2, out);
    return;
  }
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
    if (resampler_ != nullptr) resampler_->Reset();
    resampling_ = resample;
  }
  if (!resample) {
    if (format_.channels == 2) return Pull(stereo, frames, later);
    raw_.resize(frames * format_.channels);
    size_t got = Pull(raw_.data(), frames, later);
    ToStereo(raw_.data(), got, stereo);
    return got;
  }
  if (resampler_ == nullptr) {
    resampler_ = std::make_unique<Resampler>();
    in_.resize(kPullFrames * 2);
  }
  size_t made = 0;
  while (made < frames && !freed_) {
    if (inPos_ == inCount_ && !sourceEnded_) {
      raw_.resize(kPullFrames * format_.channels);
      const uint64_t epoch = epoch_;
      size_t got = Pull(raw_.data(), kPullFrames, later);
      if (epoch != epoch_) break; // moved meanwhile: what was pulled is stale
      inCount_ = got;
      inPos_ = 0;
      ToStereo(raw_.data(), inCount_, in_.data());
      if (inCount_ == 0 && !sourceEnded_) break; // behind
    }
    size_t used = 0, gen = 0;
    bool end = sourceEnded_;
    if (!resampler_->Process(in_.data() + inPos_ * 2, inCount_ - inPos_, end, ratio,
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

void Channel::Mix(Lock& lock, float* mix, size_t frames, uint32_t outRate,
                  std::vector<FiredSync>& later) {
  if (busy_ || !playing_ || paused_) return; // busy: rendered ahead by another thread now
  const auto start = std::chrono::steady_clock::now();
  busy_ = true;
  lock_ = &lock;
  float stereo[kChunkFrames * 2];
  const float global = GlobalGain(info_.ctype);
  size_t done = 0;
  while (done < frames && playing_ && !paused_ && !freed_) {
    const uint64_t epoch = epoch_;
    size_t chunk = std::min(frames - done, kChunkFrames);
    float vol0 = volume_, pan0 = pan_;
    AdvanceSlides(chunk, &later);
    if (!playing_) break;
    double rate = freq_ * (placed_ ? placement_.rate : 1.0);
    double ratio = static_cast<double>(outRate) / rate;
    size_t made = Produce(stereo, chunk, ratio, &later);
    if (placed_) {
      // A 3D source is a point: its sides are one, placed by the gains.
      for (size_t f = 0; f < made; ++f) {
        float m = (stereo[2 * f] + stereo[2 * f + 1]) / 2;
        stereo[2 * f] = m * placement_.left;
        stereo[2 * f + 1] = m * placement_.right;
      }
    }
    // Gains move linearly across the step, so a slide has no steps.
    const float left0 = global * vol0 * std::min(1.0f, 1.0f - pan0);
    const float right0 = global * vol0 * std::min(1.0f, 1.0f + pan0);
    const float left1 = global * volume_ * std::min(1.0f, 1.0f - pan_);
    const float right1 = global * volume_ * std::min(1.0f, 1.0f + pan_);
    float* __restrict out = mix + done * 2;
    const float* __restrict in = stereo;
    if (left0 == left1 && right0 == right1) {
      for (size_t f = 0; f < made; ++f) {
        out[2 * f] += in[2 * f] * left1;
        out[2 * f + 1] += in[2 * f + 1] * right1;
      }
    } else {
      const float stepL = (left1 - left0) / static_cast<float>(chunk);
      const float stepR = (right1 - right0) / static_cast<float>(chunk);
      for (size_t f = 0; f < made; ++f) {
        const float k = static_cast<float>(f + 1);
        out[2 * f] += in[2 * f] * (left0 + stepL * k);
        out[2 * f + 1] += in[2 * f + 1] * (right0 + stepR * k);
      }
    }
    done += made;
    // A callback freed, stopped or moved it: what came before plays, then
    // on anew from where it is now.
    if (freed_) break;
    if (epoch != epoch_) {
      if (made == 0) break;
      continue;
    }
    if (made < chunk) {
      if (sourceEnded_ && inPos_ == inCount_ && ahead_.empty())
        Finish(&later);
      else
        SetStalled(true, &later);
      break;
    }
    SetStalled(false, &later);
    // Played to the very end of a known length: stopped now, not a step late.
    if (!resampling_ && (info_.flags & BASS_SAMPLE_LOOP) == 0 && Length() &&
        Position() >= *Length()) {
      Finish(&later);
      break;
    }
  }
  lock_ = nullptr;
  busy_ = false;
  // The share of real time the channel took, smoothed over blocks.
  const double spent =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double audio = static_cast<double>(frames) / outRate;
  cpu_ += (static_cast<float>(spent / audio * 100) - cpu_) * kCpuSmoothing;
}

size_t Channel::Decode(Lock& lock, float* out, size_t frames) {
  if (ended_ || busy_) return 0;
  busy_ = true;
  lock_ = &lock;
  size_t got = Pull(out, frames, nullptr);
  SetStalled(got < frames && !sourceEnded_, nullptr);
  bool atLength = (info_.flags & BASS_SAMPLE_LOOP) == 0 && Length() && Position() >= *Length();
  if (!freed_ && ahead_.empty() && (sourceEnded_ || atLength)) Finish(nullptr);
  lock_ = nullptr;
  busy_ = false;
  return got;
}

size_t Channel::Peek(Lock& lock, float* out, size_t frames) {
  if (ended_ || busy_) return 0;
  const size_t chans = format_.channels;
  ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<ptrdiff_t>(aheadPos_));
  aheadPos_ = 0;
  size_t have = ahead_.size() / chans;
  if (have < frames && !sourceEnded_) {
    busy_ = true;
    std::vector<float> taken(ahead_);
    ahead_.clear();
    std::vector<float> more((frames - have) * chans);
    const uint64_t epoch = epoch_;
    lock_ = &lock;
    size_t got = Pull(more.data(), frames - have, nullptr);
    lock_ = nullptr;
    busy_ = false;
    if (epoch == epoch_) {
      taken.insert(taken.end(), more.begin(), more.begin() + static_cast<ptrdiff_t>(got * chans));
      ahead_ = std::move(taken);
    }
    have = ahead_.size() / chans;
  }
  size_t n = std::min(frames, have);
  if (out != nullptr) std::copy_n(ahead_.begin(), n * chans, out);
  return n;
}

} // namespace hostbass
