// Tracker music on the host BASS: the test module rendered through
// BASS_MusicLoad's channels, beside libopenmpt rendering the same bytes.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

#include "host_bass_fixture.h"
#include "material/module.h"

namespace {

// Checks tracker music loaded through BASS_MusicLoad against libopenmpt rendering the same module
// bytes. The Music fixture reads the module from disk and its Load turns the bytes into a channel;
// tests then pull float samples out of that channel and compare them with Reference, in many cases
// demanding a difference of exactly 0. Lengths move between three units: frames (one sample per
// channel), interleaved samples (2 per stereo frame) and bytes (8 per stereo float frame). Other
// tests cover seeking, syncs, looping, tags, attributes and error codes.
constexpr int kRowFrames = static_cast<int>(kModuleRowSeconds * kRate);
constexpr int kModuleFrames = kModuleOrders * kModuleRows * kRowFrames;
// Decoding channels are pulled by the test instead of being played by the device, and float output
// can be compared exactly with libopenmpt's floats.
constexpr DWORD kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// Packs a position with the order in the low word and the row in the high word. The shift binds
// tighter than the or, so OrderRow(1, 8) is 1 | 0x80000 = 0x80001.
DWORD OrderRow(DWORD order, DWORD row) { return order | row << 16; }

// libopenmpt's own rendering of the module, by default at BASS's defaults
// (linear interpolation, no ramping), from an order and row.
std::vector<float> Reference(const std::string& bytes, int order = 0, int row = 0,
                             int32_t filter = 2, int32_t ramping = 0) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(mod, nullptr);
  // ASSERT_NE needs a function that returns void, so a failed load is reported by EXPECT_NE and
  // then left with an empty result.
  if (mod == nullptr) return {};
  // With "stop" the read returns 0 frames once the song is over, which ends the loop below and
  // keeps a fade-out out of the reference.
  openmpt_module_ctl_set_text(mod, "play.at_end", "stop");
  // The Amiga resampler would override the filter length set on the next line.
  openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, filter);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramping);
  if (order != 0 || row != 0) openmpt_module_set_position_order_row(mod, order, row);
  std::vector<float> out, block(2 * 1000);
  size_t got;
  // The read counts frames, so 2 * got samples are copied. The last block may be short, and what
  // lies behind it in the buffer is left from the block before.
  while ((got = openmpt_module_read_interleaved_float_stereo(mod, kRate, 1000, block.data())) > 0)
    out.insert(out.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(2 * got));
  openmpt_module_destroy(mod);
  return out;
}

// The bounds index interleaved samples, not frames: one stereo row is 0 to 2 * kRowFrames. The
// upper bound is cut at the vector's end, and the divisor is held to at least 1 so that an empty
// vector gives 0 and not a division by zero.
double Rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < v.size(); ++i)
    sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(std::max<size_t>(1, std::min(to, v.size()) - from)));
}

// Stops silently at the end of the shorter vector, so a result of 0 proves equality only over the
// part both have. Where lengths matter, a size check has to stand beside it.
double MaxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t count) {
  double most = 0;
  for (size_t i = 0; i < count && i < a.size() && i < b.size(); ++i)
    most = std::max(most, double(std::fabs(a[i] - b[i])));
  return most;
}

class Music : public HostBassTest {
protected:
  void SetUp() override {
    HostBassTest::SetUp();
    bytes_ = ReadAll(Material("tune.mod"));
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a file
    // that is not byte for byte what TestModule builds.
    ASSERT_EQ(bytes_, TestModule());
  }

  // Loads from memory: the leading 1 marks the pointer as data and not a file name. A freq of 0
  // leaves the rate to BASS, and the first test expects kRate from it. On failure the caller still
  // goes on, with handle 0.
  DWORD Load(DWORD flags, DWORD freq = 0) {
    DWORD music =
        BASS_MusicLoad(1, bytes_.data(), 0, static_cast<DWORD>(bytes_.size()), flags, freq);
    EXPECT_NE(music, 0u) << BASS_ErrorGetCode();
    return music;
  }

  std::string bytes_;
};

// Decoded or played, the music is libopenmpt's rendering of the module,
// sample for sample, and as long.
TEST_F(Music, RendersWhatLibopenmptRendersForTheModule) {
  const std::vector<float> reference = Reference(bytes_);
  ASSERT_EQ(reference.size(), 2u * kModuleFrames);

  // Prescan works out the byte length at load time, which the length check below needs.
  DWORD music = Load(kDecodeFloat | BASS_MUSIC_PRESCAN);
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(music, &info));
  EXPECT_EQ(info.ctype, static_cast<DWORD>(BASS_CTYPE_MUSIC_MOD));
  EXPECT_EQ(info.freq, kRate);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(BASS_ChannelGetLength(music, BASS_POS_BYTE), QWORD(kModuleFrames) * 8);
  EXPECT_EQ(BASS_ChannelGetLength(music, BASS_POS_MUSIC_ORDER), QWORD(kModuleOrders));
  const std::vector<float> decoded = DecodeToEnd(music);
  EXPECT_EQ(decoded.size(), reference.size());
  EXPECT_EQ(MaxDifference(decoded, reference, reference.size()), 0.0);
  EXPECT_EQ(BASS_ChannelIsActive(music), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_TRUE(BASS_MusicFree(music));

  // Played at the device's rate, without prescan: the length in bytes is
  // not known, as in BASS.
  music = Load(0);
  EXPECT_EQ(BASS_ChannelGetLength(music, BASS_POS_BYTE), ~QWORD(0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  ASSERT_TRUE(BASS_ChannelPlay(music, 0));
  const std::vector<float> played = RenderToEnd();
  ASSERT_GE(played.size(), reference.size());
  // The output may run on after the music has ended, but by less than 2 * 4410 samples, that is
  // 4410 stereo frames.
  EXPECT_LT(played.size(), reference.size() + 2 * 4410);
  // Trailing silence lowers the mean, so the played level is scaled back by the square root of the
  // length ratio: with 1.21 times the samples the RMS falls by a factor of 1.1 and is multiplied
  // by 1.1 again. Sound in the tail would lift the result above the reference.
  EXPECT_NEAR(Rms(played, 0, played.size()) * std::sqrt(double(played.size()) / reference.size()),
              Rms(reference, 0, reference.size()), 1e-6);
  EXPECT_EQ(MaxDifference(played, reference, reference.size()), 0.0);

  // At another rate, mono: as long in seconds, one channel.
  music = Load(kDecodeFloat | BASS_SAMPLE_MONO | BASS_MUSIC_PRESCAN, 22050);
  ASSERT_TRUE(BASS_ChannelGetInfo(music, &info));
  EXPECT_EQ(info.freq, 22050u);
  EXPECT_EQ(info.chans, 1u);
  // Half the rate gives half the frames, and with one channel the sample count is the frame count,
  // hence no factor of 2.
  EXPECT_EQ(DecodeToEnd(music, 1).size(), size_t(kModuleFrames) / 2);
}

// The interpolation and ramping flags, given to MusicLoad or turned on with
// ChannelFlags, render as libopenmpt does with the same settings, and each
// unlike the default; turned off again, as the default.
TEST_F(Music, InterpolationAndRampingFlagsApply) {
  const std::vector<float> plain = Reference(bytes_);
  const struct {
    DWORD flag;
    int32_t filter, ramping;
  } cases[] = {
      {BASS_MUSIC_NONINTER, 1, 0},
      {BASS_MUSIC_SINCINTER, 8, 0},
      {BASS_MUSIC_RAMP, 2, -1},
      {BASS_MUSIC_RAMPS, 2, -1},
  };
  for (const auto& c : cases) {
    const std::vector<float> reference = Reference(bytes_, 0, 0, c.filter, c.ramping);
    const std::vector<float> out = DecodeToEnd(Load(kDecodeFloat | c.flag));
    ASSERT_EQ(out.size(), reference.size()) << std::hex << c.flag;
    EXPECT_EQ(MaxDifference(out, reference, reference.size()), 0.0) << std::hex << c.flag;
    EXPECT_GT(MaxDifference(out, plain, plain.size()), 1e-3) << std::hex << c.flag;
    DWORD changed = Load(kDecodeFloat);
    EXPECT_EQ(BASS_ChannelFlags(changed, c.flag, c.flag) & c.flag, c.flag);
    EXPECT_EQ(MaxDifference(DecodeToEnd(changed), reference, reference.size()), 0.0)
        << std::hex << c.flag;
    changed = Load(kDecodeFloat | c.flag);
    EXPECT_EQ(BASS_ChannelFlags(changed, 0, c.flag) & c.flag, 0u);
    EXPECT_EQ(MaxDifference(DecodeToEnd(changed), plain, plain.size()), 0.0) << std::hex << c.flag;
  }
}

// ChannelFlags takes the other music flags BASS lets change on a music
// (kept, not heard), but none of their bits on a stream, where they mean
// others; the loop flag turned off on a looping music lets it end.
TEST_F(Music, ChannelFlagsTakesTheMusicFlagsOnAMusicOnly) {
  constexpr DWORD kTaken = BASS_MUSIC_SURROUND | BASS_MUSIC_SURROUND2 | BASS_MUSIC_FT2MOD |
                           BASS_MUSIC_PT1MOD | BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX |
                           BASS_MUSIC_STOPBACK;
  DWORD music = Load(kDecodeFloat | BASS_SAMPLE_LOOP);
  EXPECT_EQ(BASS_ChannelFlags(music, kTaken, kTaken) & kTaken, kTaken);
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(music, &info));
  EXPECT_EQ(info.flags & kTaken, kTaken);
  EXPECT_EQ(BASS_ChannelFlags(music, 0, BASS_SAMPLE_LOOP) & BASS_SAMPLE_LOOP, 0u);
  EXPECT_EQ(DecodeToEnd(music, 2, 2 * kModuleFrames).size(), 2u * kModuleFrames);
  EXPECT_EQ(BASS_ChannelIsActive(music), static_cast<DWORD>(BASS_ACTIVE_STOPPED));

  const DWORD stream =
      BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, BASS_STREAM_DECODE);
  ASSERT_NE(stream, 0u);
  const DWORD musicOnly = kTaken & ~DWORD(BASS_MUSIC_STOPBACK); // RESTRATE's bit on a stream
  EXPECT_EQ(BASS_ChannelFlags(stream, musicOnly | BASS_MUSIC_NONINTER | BASS_MUSIC_RAMP,
                              musicOnly | BASS_MUSIC_NONINTER | BASS_MUSIC_RAMP) &
                (musicOnly | BASS_MUSIC_NONINTER | BASS_MUSIC_RAMP),
            0u);
  EXPECT_EQ(BASS_ChannelFlags(stream, BASS_STREAM_RESTRATE, BASS_STREAM_RESTRATE) &
                BASS_STREAM_RESTRATE,
            DWORD(BASS_STREAM_RESTRATE));
  BASS_StreamFree(stream);
}

// A seek is checked by the order and row read back, by the matching byte position, and by the
// sound that follows, against a libopenmpt rendering started at the same row. Both rounds share
// one channel, so the second seek has to revive a channel already decoded to its end.
TEST_F(Music, AnOrderAndRowPositionLandsOnItsRow) {
  DWORD music = Load(kDecodeFloat | BASS_MUSIC_PRESCAN);
  const std::vector<float> reference = Reference(bytes_, 1, 8);
  for (DWORD flags : {0u, static_cast<DWORD>(BASS_MUSIC_POSRESET)}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(music, OrderRow(1, 8), BASS_POS_MUSIC_ORDER | flags));
    EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_MUSIC_ORDER), QWORD(OrderRow(1, 8)));
    // Row 8 of order 1 follows all kModuleRows rows of order 0, so it lies kModuleRows + 8 rows
    // from the start.
    EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_BYTE),
              QWORD(kModuleRows + 8) * kRowFrames * 8);
    const std::vector<float> rest = DecodeToEnd(music);
    EXPECT_EQ(rest.size(), reference.size());
    EXPECT_EQ(MaxDifference(rest, reference, reference.size()), 0.0);
  }
  // Rows and orders the module lacks.
  for (DWORD pos : {OrderRow(2, 0), OrderRow(0, 64)}) {
    EXPECT_FALSE(BASS_ChannelSetPosition(music, pos, BASS_POS_MUSIC_ORDER));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  }
  // The position scaler adds the part of the row played.
  ASSERT_TRUE(BASS_ChannelSetPosition(music, 0, BASS_POS_BYTE));
  ASSERT_TRUE(BASS_ChannelSetAttribute(music, BASS_ATTRIB_MUSIC_PSCALER, 4));
  // One and a half rows and 100 frames. With a scaler of 4, the one full row gives 4 and the half
  // row 2, so the high word should be 6. The extra 100 frames keep the position clear of the
  // halfway mark, where rounding down could give 5.
  std::vector<float> half(2 * (kRowFrames + kRowFrames / 2 + 100));
  ASSERT_NE(BASS_ChannelGetData(music, half.data(),
                                static_cast<DWORD>(half.size() * 4) | BASS_DATA_FLOAT),
            0xFFFFFFFFu);
  EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_MUSIC_ORDER), QWORD(OrderRow(0, 4 + 2)));
}

struct SyncLog {
  DWORD channel = 0;
  std::vector<QWORD> positions;
};

// The user pointer must lead to a SyncLog that outlives the sync. Dividing by 8 turns bytes into
// frames for stereo float data, so the channel has to be loaded with kDecodeFloat.
void CALLBACK NotePosition(HSYNC, DWORD channel, DWORD, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  log->positions.push_back(BASS_ChannelGetPosition(channel, BASS_POS_BYTE) / 8);
}

// Each sync fires at the rows it names, within the block decoded then.
TEST_F(Music, AMusicposSyncFiresAtItsRows) {
  constexpr size_t kBlock = 441;
  // 0xFFFF stands for all orders or all rows. Order 0xFFFF with row 0 therefore names the first
  // row of both orders, 0 and kModuleRows from the start, and order 0 with row 0xFFFF names its 16
  // rows one by one.
  const struct {
    DWORD param;
    std::vector<int> rows; // rows from the start
  } cases[] = {
      {OrderRow(1, 4), {kModuleRows + 4}},
      {OrderRow(0xFFFF, 0), {0, kModuleRows}},
      {OrderRow(0, 0xFFFF), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto& c : cases) {
    // A new channel for each case starts at the first row and carries no sync from the case
    // before.
    DWORD music = Load(kDecodeFloat);
    SyncLog log;
    ASSERT_NE(BASS_ChannelSetSync(music, BASS_SYNC_MUSICPOS | BASS_SYNC_MIXTIME, c.param,
                                  NotePosition, &log),
              0u);
    DecodeToEnd(music, 2, 20 * kRate, kBlock);
    // A wrong count stops here, before the loop below indexes the logged positions by the expected
    // rows.
    ASSERT_EQ(log.positions.size(), c.rows.size()) << std::hex << c.param;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const QWORD start = QWORD(c.rows[i]) * kRowFrames;
      EXPECT_GE(log.positions[i], start) << std::hex << c.param << std::dec << " " << i;
      // A sync may be late by one block of 441 frames plus 64, but the check above allows none to
      // be early.
      EXPECT_LE(log.positions[i], start + kBlock + 64)
          << std::hex << c.param << std::dec << " " << i;
    }
    BASS_MusicFree(music);
  }
}

void CALLBACK Count(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }

// With the loop flag the end sync fires and the order list plays again:
// its first rows sound as they did the first time.
TEST_F(Music, LoopPlaysTheOrderListAgain) {
  DWORD music = Load(kDecodeFloat | BASS_SAMPLE_LOOP);
  int ends = 0;
  ASSERT_NE(BASS_ChannelSetSync(music, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, Count, &ends), 0u);
  // Decodes the whole module and two rows more. That passes the end once and stops well short of a
  // second end, so the count must be 1.
  std::vector<float> out = DecodeToEnd(music, 2, kModuleFrames + 2 * kRowFrames);
  ASSERT_GE(out.size(), 2u * (kModuleFrames + 2 * kRowFrames));
  // Cuts whatever was decoded beyond the request, so that the tail compared below is exactly two
  // rows.
  out.resize(2 * (kModuleFrames + 2 * kRowFrames));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(BASS_ChannelIsActive(music), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_MUSIC_ORDER) & 0xFFFF, 0u);
  const std::vector<float> again(out.begin() + 2 * kModuleFrames, out.end());
  // The tail starts 2 * kModuleFrames samples in, so its first sample is set against the very
  // first of the first pass.
  EXPECT_LT(MaxDifference(again, out, again.size()), 1e-3);
  // Two silent stretches would match as well, so the repeated rows must have a real level.
  EXPECT_GT(Rms(again, 0, again.size()), 0.05);
}

TEST_F(Music, TagsReadBack) {
  DWORD music = Load(0);
  EXPECT_STREQ(BASS_ChannelGetTags(music, BASS_TAG_MUSIC_NAME), kModuleTitle);
  const char* orders = BASS_ChannelGetTags(music, BASS_TAG_MUSIC_ORDERS);
  ASSERT_NE(orders, nullptr);
  // The orders tag holds one byte per order and is compared by length: read as a C string, the
  // leading 0 for pattern 0 would end it at once.
  EXPECT_EQ(std::string(orders, kModuleOrders), std::string("\0\1", 2));
  EXPECT_STREQ(BASS_ChannelGetTags(music, BASS_TAG_MUSIC_SAMPLE + 0), kModuleSampleNames[0]);
  EXPECT_STREQ(BASS_ChannelGetTags(music, BASS_TAG_MUSIC_SAMPLE + 1), kModuleSampleNames[1]);
  // A MOD has no message, author or instruments; it has 31 samples.
  for (DWORD tag : {BASS_TAG_MUSIC_MESSAGE, BASS_TAG_MUSIC_AUTH, BASS_TAG_MUSIC_INST + 0,
                    BASS_TAG_MUSIC_SAMPLE + 31}) {
    EXPECT_EQ(BASS_ChannelGetTags(music, tag), nullptr) << std::hex << tag;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  }
}

// Each attribute by its effect on the level of the first row, against the
// module's own.
TEST_F(Music, AttributesChangeWhatIsRendered) {
  const std::vector<float> plain = Reference(bytes_);
  const double level = Rms(plain, 0, 2 * kRowFrames);
  // Amplification defaults to 50, so 100 doubles the level, and a global volume of 32 out of 64
  // halves it. With just one of the two sounding channels or samples muted, the share depends on
  // the module, so those bounds are wide and say no more than that the sound is weaker but not
  // gone.
  const struct {
    std::vector<std::pair<DWORD, float>> set;
    double low, high; // the level's share
  } cases[] = {
      {{{BASS_ATTRIB_MUSIC_AMPLIFY, 100}}, 1.99, 2.01},
      {{{BASS_ATTRIB_MUSIC_VOL_GLOBAL, 32}}, 0.49, 0.51},
      {{{BASS_ATTRIB_MUSIC_VOL_CHAN + 0, 0.5f}, {BASS_ATTRIB_MUSIC_VOL_CHAN + 1, 0.5f}},
       0.49,
       0.51},
      {{{BASS_ATTRIB_MUSIC_VOL_CHAN + 0, 0}, {BASS_ATTRIB_MUSIC_VOL_CHAN + 1, 0}}, 0, 0},
      {{{BASS_ATTRIB_MUSIC_VOL_CHAN + 1, 0}}, 0.1, 0.95},
      {{{BASS_ATTRIB_MUSIC_VOL_INST + 0, 0}, {BASS_ATTRIB_MUSIC_VOL_INST + 1, 0}}, 0, 0},
      {{{BASS_ATTRIB_MUSIC_VOL_INST + 1, 0}}, 0.1, 0.95},
  };
  for (const auto& c : cases) {
    DWORD music = Load(kDecodeFloat);
    for (const auto& [attrib, value] : c.set) {
      ASSERT_TRUE(BASS_ChannelSetAttribute(music, attrib, value)) << std::hex << attrib;
      // -1 is none of the values set, so a get that succeeds without writing anything is caught.
      float now = -1;
      ASSERT_TRUE(BASS_ChannelGetAttribute(music, attrib, &now));
      EXPECT_FLOAT_EQ(now, value) << std::hex << attrib;
    }
    // The attributes are set before the first block is decoded, so they cover the whole row that
    // is measured.
    const std::vector<float> out = DecodeToEnd(music, 2, kRowFrames, kRowFrames);
    const double share = Rms(out, 0, 2 * kRowFrames) / level;
    EXPECT_GE(share, c.low) << std::hex << c.set[0].first;
    EXPECT_LE(share, c.high) << std::hex << c.set[0].first;
    BASS_MusicFree(music);
  }
  // No pan separation: both sides the same.
  DWORD music = Load(kDecodeFloat);
  ASSERT_TRUE(BASS_ChannelSetAttribute(music, BASS_ATTRIB_MUSIC_PANSEP, 0));
  std::vector<float> out = DecodeToEnd(music, 2, kRowFrames);
  for (size_t f = 0; f < out.size() / 2; f += 101)
    ASSERT_FLOAT_EQ(out[2 * f], out[2 * f + 1]) << f;

  // Speed and tempo: the module's own, and twice the tempo plays it in half
  // the time; two channels sound on the first row.
  music = Load(kDecodeFloat);
  float value = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(music, BASS_ATTRIB_MUSIC_SPEED, &value));
  // A tick lasts 2.5 / tempo seconds, 0.02 at tempo 125, so at speed 6 a row lasts 6 ticks or 0.12
  // seconds.
  EXPECT_EQ(value, 6);
  ASSERT_TRUE(BASS_ChannelGetAttribute(music, BASS_ATTRIB_MUSIC_BPM, &value));
  EXPECT_EQ(value, 125);
  // Decoding a few frames starts the notes of the first row, which the count of active channels
  // depends on.
  DecodeToEnd(music, 2, 100);
  ASSERT_TRUE(BASS_ChannelGetAttribute(music, BASS_ATTRIB_MUSIC_ACTIVE, &value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(BASS_ChannelSetAttribute(music, BASS_ATTRIB_MUSIC_BPM, 250));
  // The 100 frames already decoded at the old tempo shift the end a little, so one row of slack is
  // allowed.
  EXPECT_NEAR(double(DecodeToEnd(music).size() / 2), kModuleFrames / 2.0, kRowFrames);

  // Out of range, read-only, and a channel the module lacks.
  const struct {
    DWORD attrib;
    float value;
    int error;
  } bad[] = {
      {BASS_ATTRIB_MUSIC_AMPLIFY, 101, BASS_ERROR_ILLPARAM},
      {BASS_ATTRIB_MUSIC_VOL_CHAN + 0, -0.5f, BASS_ERROR_ILLPARAM},
      {BASS_ATTRIB_MUSIC_PANSEP, NAN, BASS_ERROR_ILLPARAM},
      {BASS_ATTRIB_MUSIC_ACTIVE, 1, BASS_ERROR_ILLTYPE},
      {BASS_ATTRIB_MUSIC_VOL_CHAN + 4, 1, BASS_ERROR_ILLTYPE},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(BASS_ChannelSetAttribute(music, c.attrib, c.value)) << std::hex << c.attrib;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << std::hex << c.attrib;
  }
}

// What is no module, or not one whole, fails as BASS fails; so do freed
// handles and channels of other kinds.
TEST_F(Music, BadInputFailsWithItsCode) {
  for (const char* name : {"not_audio.wav", "noise.bin", "tune_cut.mod", "tone.wav"}) {
    const std::string path = Material(name);
    EXPECT_EQ(BASS_MusicLoad(0, path.c_str(), 0, 0, 0, 0), 0u) << name;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << name;
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(BASS_MusicLoad(1, bytes.data(), 0, static_cast<DWORD>(bytes.size()), 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << name;
  }
  const struct {
    BOOL mem;
    const void* file;
    DWORD length, freq;
    int error;
  } cases[] = {
      {0, "/no/such/tune.mod", 0, 0, BASS_ERROR_FILEOPEN},
      {1, bytes_.data(), 0, 0, BASS_ERROR_ILLPARAM},
      {1, nullptr, 100, 0, BASS_ERROR_ILLPARAM},
      {1, bytes_.data(), static_cast<DWORD>(bytes_.size()), 100, BASS_ERROR_FREQ},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BASS_MusicLoad(c.mem, c.file, 0, c.length, 0, c.freq), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.error);
  }
  const std::string tone = Material("tone.wav");
  const DWORD stream = BASS_StreamCreateFile(0, tone.c_str(), 0, 0, 0);
  EXPECT_FALSE(BASS_MusicFree(stream));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  const DWORD music = Load(0);
  // A music is no stream: no file positions, as for any other such handle.
  for (DWORD mode : {BASS_FILEPOS_CURRENT, BASS_FILEPOS_SIZE}) {
    EXPECT_EQ(BASS_StreamGetFilePosition(music, mode), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
  EXPECT_FALSE(BASS_StreamFree(music));
  EXPECT_TRUE(BASS_MusicFree(music));
  EXPECT_FALSE(BASS_MusicFree(music));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_FALSE(BASS_ChannelPlay(music, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  BASS_Free();
  EXPECT_EQ(BASS_MusicLoad(1, bytes_.data(), 0, static_cast<DWORD>(bytes_.size()), 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

} // namespace
