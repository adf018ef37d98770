#include "sources/music.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cmath>

namespace hostbass {

// Adds no members, so its size is still that of libopenmpt's function table, which the constructor
// has filled in by that size.
struct Music::Interactive : openmpt_module_ext_interface_interactive {};

namespace {

// Frames rendered at once: up to where the current row should end, so that
// the next one begins a piece, and in short pieces once it is overdue (a
// row's start is then known to within one).
constexpr size_t kShortPiece = 16, kLongPiece = 1024;
// In lastRow_, no row seen yet since a seek. It differs from a real order and row, so NoteRow
// reports the next row even if it is the one that played before.
constexpr DWORD kNoRow = 0xFFFFFFFF;
// libopenmpt's notes that sound, C-0 to B-9, and a volume column's full
// volume.
constexpr uint8_t kFirstNote = 1, kLastNote = 120;
constexpr uint32_t kFullVolume = 64;
// libopenmpt's pattern of a "+++" order.
constexpr int32_t kSkipOrder = 0xFFFE;
// BASS's neutral amplification and pan separation, and libopenmpt's full
// stereo separation.
constexpr float kNeutral = 50;
constexpr int32_t kFullSeparation = 100;
// libopenmpt's interpolation filters: none, linear (BASS's default), sinc.
constexpr int32_t kNearest = 1, kLinear = 2, kSinc = 8;
// Silence for an amplification of 0, in millibels.
constexpr int32_t kSilentMillibel = -20000;

// Repeats short reads until the count is met; a Read of 0 ends it, and libopenmpt gets the bytes
// gathered so far.
size_t StreamRead(void* stream, void* dst, size_t bytes) {
  auto* source = static_cast<ByteSource*>(stream);
  size_t done = 0, got;
  while (done < bytes && (got = source->Read(static_cast<char*>(dst) + done, bytes - done)) > 0)
    done += got;
  return done;
}

// Gives 0 for success and -1 for failure, as libopenmpt expects. A seek from the start leaves the
// base at 0; one from the end needs a source that knows its length.
int StreamSeek(void* stream, int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(stream);
  int64_t base = 0;
  if (whence == OPENMPT_STREAM_SEEK_CUR) base = static_cast<int64_t>(source->Tell());
  if (whence == OPENMPT_STREAM_SEEK_END) {
    if (!source->Length()) return -1;
    base = static_cast<int64_t>(*source->Length());
  }
  // Tested while still signed: cast to unsigned, a negative target would become a huge offset.
  if (base + offset < 0) return -1;
  return source->Seek(static_cast<uint64_t>(base + offset)) ? 0 : -1;
}

int64_t StreamTell(void* stream) {
  return static_cast<int64_t>(static_cast<ByteSource*>(stream)->Tell());
}

// A text of libopenmpt's, freed once copied.
std::string Take(const char* text) {
  std::string copy = text != nullptr ? text : "";
  openmpt_free_string(text);
  return copy;
}

// MPTM counts as IT, from which it descends, and a type not listed here counts as MOD. ScanRow and
// the global volume's range depend on the result.
DWORD TypeOf(const std::string& type) {
  if (type == "mtm") return BASS_CTYPE_MUSIC_MTM;
  if (type == "s3m") return BASS_CTYPE_MUSIC_S3M;
  if (type == "xm") return BASS_CTYPE_MUSIC_XM;
  if (type == "it" || type == "mptm") return BASS_CTYPE_MUSIC_IT;
  return BASS_CTYPE_MUSIC_MOD;
}

bool InRange(float value, float low, float high) { return value >= low && value <= high; }

} // namespace

std::unique_ptr<Music> Music::Open(std::unique_ptr<ByteSource> bytes, uint32_t rate, DWORD flags) {
  const openmpt_stream_callbacks callbacks{StreamRead, StreamSeek, StreamTell};
  // At the song's end libopenmpt renders nothing once, then plays on from
  // the song's loop point: the loop flag decides whether to go on.
  const openmpt_module_initial_ctl ctls[] = {
      {"play.at_end", "continue"},
      {"load.skip_samples", (flags & BASS_MUSIC_NOSAMPLE) != 0 ? "1" : "0"},
      {nullptr, nullptr}};
  int error = 0;
  // libopenmpt reads the source while it creates the module and does not need it afterwards, so
  // the source may end with this function. It is used up on failure too: a caller cannot try the
  // same one again.
  openmpt_module_ext* ext =
      openmpt_module_ext_create(callbacks, bytes.get(), openmpt_log_func_silent, nullptr,
                                openmpt_error_func_ignore, nullptr, &error, nullptr, ctls);
  if (ext == nullptr) return nullptr;
  return std::unique_ptr<Music>(new Music(ext, rate, flags));
}

Music::Music(openmpt_module_ext* ext, uint32_t rate, DWORD flags)
    : ext_(ext), mod_(openmpt_module_ext_get_module(ext)),
      interactive_(std::make_unique<Interactive>()), rate_(rate), flags_(flags) {
  if (openmpt_module_ext_get_interface(ext_, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE,
                                       interactive_.get(), sizeof(Interactive)) == 0)
    interactive_.reset();
  // BASS's interpolation flags apply to every format, Amiga ones included.
  openmpt_module_ctl_set_boolean(mod_, "render.resampler.emulate_amiga", 0);
  SetFlags(flags);
  ctype_ = TypeOf(Take(openmpt_module_get_metadata(mod_, "type")));
  if ((flags & BASS_MUSIC_PRESCAN) != 0)
    frames_ = static_cast<uint64_t>(std::llround(openmpt_module_get_duration_seconds(mod_) * rate));
  instrumentVolume_.assign(static_cast<size_t>(std::max(openmpt_module_get_num_instruments(mod_),
                                                        openmpt_module_get_num_samples(mod_))),
                           1.0f);
  ReadTags();
}

Music::~Music() { openmpt_module_ext_destroy(ext_); }

void Music::SetFlags(DWORD flags) {
  flags_ = flags;
  const int32_t filter = (flags & BASS_MUSIC_NONINTER) != 0    ? kNearest
                         : (flags & BASS_MUSIC_SINCINTER) != 0 ? kSinc
                                                               : kLinear;
  openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, filter);
  // Volume ramping only when asked for, as in BASS; libopenmpt's own
  // strength for either kind.
  const bool ramp = (flags & (BASS_MUSIC_RAMP | BASS_MUSIC_RAMPS)) != 0;
  openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                  ramp ? -1 : 0);
}

// Runs once, from the constructor. Tag hands out pointers into these strings, so changing them
// later would leave callers with dangling pointers.
void Music::ReadTags() {
  name_ = Take(openmpt_module_get_metadata(mod_, "title"));
  message_ = Take(openmpt_module_get_metadata(mod_, "message_raw"));
  author_ = Take(openmpt_module_get_metadata(mod_, "artist"));
  // One byte per order: its pattern, 0xFE for a skip and 0xFF for an end.
  for (int32_t i = 0; i < openmpt_module_get_num_orders(mod_); ++i)
    if (const int32_t pattern = openmpt_module_get_order_pattern(mod_, i); pattern == kSkipOrder)
      orders_ += static_cast<char>(0xFE);
    else
      orders_ += static_cast<char>(std::min(pattern, 0xFF));
  for (int32_t i = 0; i < openmpt_module_get_num_instruments(mod_); ++i)
    instruments_.push_back(Take(openmpt_module_get_instrument_name(mod_, i)));
  for (int32_t i = 0; i < openmpt_module_get_num_samples(mod_); ++i)
    samples_.push_back(Take(openmpt_module_get_sample_name(mod_, i)));
}

std::optional<uint64_t> Music::Frames() const { return frames_; }

// `at` is the first frame of the piece just rendered. The order goes into the low 16 bits and the
// row into the high ones: order 2, row 5 is 0x00050002. An unchanged value means the same row is
// still sounding.
void Music::NoteRow(size_t at) {
  const DWORD now = static_cast<DWORD>(openmpt_module_get_current_order(mod_)) |
                    static_cast<DWORD>(openmpt_module_get_current_row(mod_)) << 16;
  if (now == lastRow_) return;
  lastRow_ = now;
  rowStart_ = at;
  passed_.rows.push_back(now);
  ScanRow(now);
}

// A note plays the channel's latest instrument when its cell names none, at
// the volume column's volume, else at full volume (the instrument's own is
// not read). The sync effect is E8x in the formats of ProTracker's lineage
// and S2x in those of Scream Tracker's.
void Music::ScanRow(DWORD at) {
  const int32_t pattern = openmpt_module_get_current_pattern(mod_);
  const int32_t row = openmpt_module_get_current_row(mod_);
  const int32_t channels = openmpt_module_get_num_channels(mod_);
  // Keeps what the channels already have; a new one starts at 0, for no instrument named so far.
  channelInstrument_.resize(static_cast<size_t>(std::max(channels, 0)), 0);
  const bool scream = ctype_ == BASS_CTYPE_MUSIC_S3M || ctype_ == BASS_CTYPE_MUSIC_IT;
  const char syncLetter = scream ? 'S' : 'E';
  const uint8_t syncCommand = scream ? 0x20 : 0x80;
  for (int32_t c = 0; c < channels; ++c) {
    const auto command = [&](int which) {
      return openmpt_module_get_pattern_row_channel_command(mod_, pattern, row, c, which);
    };
    // A reference, so that an instrument named in this row is remembered for later rows whose
    // cells name none.
    uint32_t& instrument = channelInstrument_[static_cast<size_t>(c)];
    if (const uint8_t named = command(OPENMPT_MODULE_COMMAND_INSTRUMENT); named != 0)
      instrument = named;
    const uint8_t note = command(OPENMPT_MODULE_COMMAND_NOTE);
    // Values above the last note are commands such as note off, not pitches. A note on a channel
    // without an instrument so far is not reported.
    if (note >= kFirstNote && note <= kLastNote && instrument != 0) {
      // The volume column can also hold other effects, such as panning; its value is a volume only
      // when the effect's letter is "v".
      const bool volumeSet =
          Take(openmpt_module_format_pattern_row_channel_command(
              mod_, pattern, row, c, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT)) == "v";
      passed_.notes.push_back({at, instrument, static_cast<uint32_t>(note - kFirstNote),
                               volumeSet ? command(OPENMPT_MODULE_COMMAND_VOLUME) : kFullVolume});
    }
    const uint8_t param = command(OPENMPT_MODULE_COMMAND_PARAMETER);
    // A parameter of 0x83 has the command 8 in its high half and gives a mark of 3. Testing it
    // first spares formatting the effect's letter for cells that fail.
    if ((param & 0xF0) == syncCommand &&
        Take(openmpt_module_format_pattern_row_channel_command(
            mod_, pattern, row, c, OPENMPT_MODULE_COMMAND_EFFECT)) == std::string(1, syncLetter))
      passed_.marks.push_back({at, param & 0x0Fu});
  }
}

double Music::RowFrames() const {
  // A row lasts `speed` ticks of 2.5 / tempo seconds each.
  const int32_t tempo = openmpt_module_get_current_tempo(mod_);
  // Speed 6 at tempo 125 lasts 0.12 seconds, 5292 frames at 44100 Hz. This uses the values of the
  // moment, so it is an estimate if they change within the row.
  return tempo > 0 ? openmpt_module_get_current_speed(mod_) * 2.5 / tempo * rate_ : 0;
}

// With rows of 5292 frames and a large enough buffer, the first piece has 16 frames as no row is
// known; five of 1024 and one of 156 follow, ending right at frame 5292. From there pieces are
// short again until NoteRow sees the next row.
size_t Music::PieceFrames() const {
  const double end = static_cast<double>(rowStart_) + RowFrames();
  if (lastRow_ == kNoRow || end <= static_cast<double>(frame_)) return kShortPiece;
  // Rounded up, so that a piece does not stop a fraction of a frame before the row's end.
  return static_cast<size_t>(
      std::clamp(std::ceil(end - static_cast<double>(frame_)), 1.0, double(kLongPiece)));
}

// `out` must hold two floats per frame. The events of the call before are dropped first, so the
// caller has to take them between calls. Fewer frames than asked for means that the song ended.
size_t Music::Read(float* out, size_t frames) {
  passed_.rows.clear();
  passed_.notes.clear();
  passed_.marks.clear();
  passed_.end = false;
  size_t done = 0;
  bool emptyRead = false;
  while (done < frames && !ended_) {
    const size_t piece = std::min(PieceFrames(), frames - done);
    const size_t got = openmpt_module_read_interleaved_float_stereo(
        mod_, static_cast<int32_t>(rate_), piece, out + 2 * done);
    if (got == 0) {
      // Twice nothing: a song that renders no frame at all.
      if ((flags_ & BASS_SAMPLE_LOOP) == 0 || emptyRead) {
        ended_ = true;
        break;
      }
      // The first empty read of a looping song marks its end and tries again, which goes on from
      // the loop point. A second one in a row ends the song, or this loop would never finish.
      emptyRead = passed_.end = true;
      continue;
    }
    emptyRead = false;
    // Must come before frame_ advances, as the row is noted at the frame where the piece began.
    NoteRow(frame_);
    frame_ += got;
    done += got;
  }
  return done;
}

bool Music::Seek(uint64_t frame) {
  ended_ = false;
  // Already there: only the end is lifted, and libopenmpt's playing state stays as it is.
  if (frame == frame_) return true;
  openmpt_module_set_position_seconds(mod_, static_cast<double>(frame) / rate_);
  // The row's true start is not known here; the sought frame stands in for it until the next piece
  // is rendered and NoteRow sets it anew.
  frame_ = rowStart_ = frame;
  lastRow_ = kNoRow;
  return true;
}

DWORD Music::Orders() const { return static_cast<DWORD>(openmpt_module_get_num_orders(mod_)); }

// With a scaler of 4, halfway through row 10 gives 10 * 4 + 2 = 42 in the high 16 bits.
DWORD Music::OrderRow() const {
  const DWORD order = static_cast<DWORD>(openmpt_module_get_current_order(mod_));
  DWORD row = static_cast<DWORD>(openmpt_module_get_current_row(mod_));
  const auto scaler = static_cast<DWORD>(scaler_);
  row *= scaler;
  if (const double rowFrames = RowFrames(); scaler > 1 && rowFrames > 0) {
    const double part = static_cast<double>(frame_ - rowStart_) / rowFrames;
    // A row that outlasts its estimate would reach the next row's numbers; the limit holds it at
    // the last step of its own.
    row += std::min(scaler - 1, static_cast<DWORD>(part * scaler));
  }
  return order | row << 16;
}

bool Music::SetOrderRow(DWORD order, DWORD row) {
  if (order >= Orders()) return false;
  const int32_t pattern = openmpt_module_get_order_pattern(mod_, static_cast<int32_t>(order));
  // `row` is a plain row, not multiplied by the scaler. An order without a real pattern, such as a
  // skip, has 0 rows, so any row is refused.
  if (row >= static_cast<DWORD>(openmpt_module_get_pattern_num_rows(mod_, pattern))) return false;
  const double seconds = openmpt_module_set_position_order_row(mod_, static_cast<int32_t>(order),
                                                               static_cast<int32_t>(row));
  // The frame count follows the song time that libopenmpt reports for the row, so positions agree
  // with those that Seek takes.
  frame_ = rowStart_ = static_cast<uint64_t>(std::llround(seconds * rate_));
  ended_ = false;
  lastRow_ = kNoRow;
  return true;
}

// Looks at the number alone; whether the song has that channel or instrument is for CheckAttribute
// to tell.
bool Music::IsMusicAttribute(DWORD attrib) {
  return (attrib >= BASS_ATTRIB_MUSIC_AMPLIFY && attrib <= BASS_ATTRIB_MUSIC_ACTIVE) ||
         (attrib >= BASS_ATTRIB_MUSIC_VOL_CHAN && attrib < BASS_ATTRIB_MUSIC_VOL_INST + 0x100);
}

int Music::CheckAttribute(DWORD attrib, float value) const {
  if (std::isnan(value)) return BASS_ERROR_ILLPARAM;
  // A missing interactive interface is answered like a value out of range.
  const auto in = [&](float low, float high, bool needsInteractive = false) {
    return InRange(value, low, high) && (!needsInteractive || interactive_ != nullptr)
               ? BASS_OK
               : BASS_ERROR_ILLPARAM;
  };
  switch (attrib) {
  case BASS_ATTRIB_MUSIC_AMPLIFY:
  case BASS_ATTRIB_MUSIC_PANSEP:
    return in(0, 100);
  case BASS_ATTRIB_MUSIC_PSCALER:
    return in(1, 256);
  case BASS_ATTRIB_MUSIC_BPM:
  case BASS_ATTRIB_MUSIC_SPEED:
    return in(1, 255, true);
  case BASS_ATTRIB_MUSIC_VOL_GLOBAL:
    // 0 to 64, or to 128 for IT.
    return in(0, ctype_ == BASS_CTYPE_MUSIC_IT ? 128.0f : 64.0f, true);
  case BASS_ATTRIB_MUSIC_ACTIVE:
    return BASS_ERROR_ILLTYPE;
  default:
    break;
  }
  // The index must be below the song's count: with 4 channels, offsets 0 to 3 are known. A number
  // below the channel range wraps to a huge unsigned offset and fails as well.
  const bool known =
      attrib < BASS_ATTRIB_MUSIC_VOL_INST
          ? attrib - BASS_ATTRIB_MUSIC_VOL_CHAN < DWORD(openmpt_module_get_num_channels(mod_))
          : attrib - BASS_ATTRIB_MUSIC_VOL_INST < instrumentVolume_.size();
  return known ? in(0, 1, true) : BASS_ERROR_ILLTYPE;
}

int Music::SetAttribute(DWORD attrib, float value) {
  // Also makes sure that interactive_ is there for the cases below that use it, and that a channel
  // or instrument index is in range.
  if (const int error = CheckAttribute(attrib, value); error != BASS_OK) return error;
  switch (attrib) {
  case BASS_ATTRIB_MUSIC_AMPLIFY: {
    amplify_ = value;
    // 50 gives 0, 100 gives 602 millibels (about 6 dB) and 25 gives -602. 0 needs its own value,
    // as its logarithm is minus infinity.
    const int32_t millibel =
        value == 0 ? kSilentMillibel
                   : static_cast<int32_t>(std::lrint(2000 * std::log10(value / kNeutral)));
    openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, millibel);
    return BASS_OK;
  }
  case BASS_ATTRIB_MUSIC_PANSEP:
    panSeparation_ = value;
    // 50 becomes 100 percent, 100 becomes 200 percent and 0 becomes mono.
    openmpt_module_set_render_param(
        mod_, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT,
        static_cast<int32_t>(std::lrint(value / kNeutral * kFullSeparation)));
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_PSCALER:
    // OrderRow needs a whole number of steps per row, so 4.7 counts as 4.
    scaler_ = std::floor(value);
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_BPM:
  case BASS_ATTRIB_MUSIC_SPEED: {
    const auto whole = static_cast<int32_t>(std::lrint(value));
    // libopenmpt answers 0 when it refuses the value.
    const int ok = attrib == BASS_ATTRIB_MUSIC_BPM ? interactive_->set_current_tempo(ext_, whole)
                                                   : interactive_->set_current_speed(ext_, whole);
    return ok != 0 ? BASS_OK : BASS_ERROR_ILLPARAM;
  }
  case BASS_ATTRIB_MUSIC_VOL_GLOBAL:
    // libopenmpt takes 0 to 1, so half volume is 64 for IT and 32 for the other formats.
    interactive_->set_global_volume(ext_, value / (ctype_ == BASS_CTYPE_MUSIC_IT ? 128.0f : 64.0f));
    return BASS_OK;
  default:
    break;
  }
  if (attrib < BASS_ATTRIB_MUSIC_VOL_INST) {
    interactive_->set_channel_volume(
        ext_, static_cast<int32_t>(attrib - BASS_ATTRIB_MUSIC_VOL_CHAN), value);
    return BASS_OK;
  }
  const size_t instrument = attrib - BASS_ATTRIB_MUSIC_VOL_INST;
  // libopenmpt can only mute an instrument: silent at 0, full above.
  instrumentVolume_[instrument] = value;
  interactive_->set_instrument_mute_status(ext_, static_cast<int32_t>(instrument), value == 0);
  return BASS_OK;
}

// Amplification, separation, scaler and instrument volumes come back as they were set, before
// conversion. Tempo, speed, global and channel volume are read from the module, so they also show
// changes that the song itself made.
int Music::Attribute(DWORD attrib, float& value) const {
  switch (attrib) {
  case BASS_ATTRIB_MUSIC_AMPLIFY:
    value = amplify_;
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_PANSEP:
    value = panSeparation_;
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_PSCALER:
    value = scaler_;
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_BPM:
    value = static_cast<float>(openmpt_module_get_current_tempo(mod_));
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_SPEED:
    value = static_cast<float>(openmpt_module_get_current_speed(mod_));
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_VOL_GLOBAL:
    if (interactive_ == nullptr) return BASS_ERROR_NOTAVAIL;
    value = static_cast<float>(interactive_->get_global_volume(ext_)) *
            (ctype_ == BASS_CTYPE_MUSIC_IT ? 128.0f : 64.0f);
    return BASS_OK;
  case BASS_ATTRIB_MUSIC_ACTIVE:
    value = static_cast<float>(openmpt_module_get_current_playing_channels(mod_));
    return BASS_OK;
  default:
    break;
  }
  if (attrib < BASS_ATTRIB_MUSIC_VOL_INST) {
    const auto channel = static_cast<int32_t>(attrib - BASS_ATTRIB_MUSIC_VOL_CHAN);
    if (channel >= openmpt_module_get_num_channels(mod_)) return BASS_ERROR_ILLTYPE;
    if (interactive_ == nullptr) return BASS_ERROR_NOTAVAIL;
    value = static_cast<float>(interactive_->get_channel_volume(ext_, channel));
    return BASS_OK;
  }
  const size_t instrument = attrib - BASS_ATTRIB_MUSIC_VOL_INST;
  if (instrument >= instrumentVolume_.size()) return BASS_ERROR_ILLTYPE;
  value = instrumentVolume_[instrument];
  return BASS_OK;
}

// The pointers stay valid as long as the Music does. An empty title is an empty text, while an
// empty message or author is null, as is an instrument or sample past the list's end.
const char* Music::Tag(DWORD tag) const {
  const auto listed = [](const std::vector<std::string>& names, DWORD index) {
    return index < names.size() ? names[index].c_str() : nullptr;
  };
  switch (tag) {
  case BASS_TAG_MUSIC_NAME:
    return name_.c_str();
  case BASS_TAG_MUSIC_MESSAGE:
    return message_.empty() ? nullptr : message_.c_str();
  case BASS_TAG_MUSIC_AUTH:
    return author_.empty() ? nullptr : author_.c_str();
  case BASS_TAG_MUSIC_ORDERS:
    // Pattern 0 is a zero byte within the list, so its length is Orders() and not the place of the
    // first zero.
    return orders_.c_str();
  default:
    break;
  }
  if (tag >= BASS_TAG_MUSIC_INST && tag < BASS_TAG_MUSIC_SAMPLE)
    return listed(instruments_, tag - BASS_TAG_MUSIC_INST);
  if (tag >= BASS_TAG_MUSIC_SAMPLE && tag < BASS_TAG_MUSIC_SAMPLE + 0x100)
    return listed(samples_, tag - BASS_TAG_MUSIC_SAMPLE);
  return nullptr;
}

} // namespace hostbass
