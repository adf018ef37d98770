// BASS_ATTRIB_GRANULE and BASS_ATTRIB_TAIL by what they do: the frame
// counts a DSP is given, what a decoding channel's BASS_ChannelGetData
// answers, and the silence after a channel's end that lets an echo ring out
// before its END sync.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_bass_fixture.h"

namespace {

using GranuleAndTail = HostBassTest;

constexpr size_t kGranule = 1000;

// A ramp of `frames` stereo frames, each frame's value its index / 1e5, so
// that a lost, doubled or moved frame shows.
std::vector<float> Ramp(size_t frames) {
  std::vector<float> data(2 * frames);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = float(i / 2) / 1e5f;
  return data;
}

// A float stereo push stream holding `data`, ended.
DWORD Pushed(const std::vector<float>& data, DWORD flags) {
  const DWORD stream =
      BASS_StreamCreate(kRate, 2, flags | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
  BASS_StreamPutData(stream, data.data(), DWORD(data.size() * 4) | BASS_STREAMPROC_END);
  return stream;
}

void RecordFrames(HDSP, DWORD, void*, DWORD length, void* user) {
  static_cast<std::vector<DWORD>*>(user)->push_back(length / 8);
}

// Every piece but the last a whole number of granules; answers their sum.
size_t ExpectWholeGranules(const std::vector<DWORD>& frames) {
  size_t sum = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i + 1 < frames.size()) {
      EXPECT_EQ(frames[i] % kGranule, 0u) << "piece " << i;
    }
    sum += frames[i];
  }
  return sum;
}

TEST_F(GranuleAndTail, ADecodingChannelsDspAndGetDataTakeWholeGranules) {
  const std::vector<float> ramp = Ramp(10500);
  const DWORD stream = Pushed(ramp, BASS_STREAM_DECODE);
  std::vector<DWORD> frames;
  ASSERT_NE(BASS_ChannelSetDSP(stream, RecordFrames, &frames, 0), 0u);
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_GRANULE, float(kGranule)));
  std::vector<float> out(2 * 3300);
  // 3300 frames asked: 3000 given.
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 3300 * 8 | BASS_DATA_FLOAT), 3000u * 8);
  EXPECT_EQ(frames, std::vector<DWORD>{3000});
  // Less than a granule: what was asked, the rest of the granule held ahead.
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data() + 2 * 3000, 300 * 8 | BASS_DATA_FLOAT),
            300u * 8);
  EXPECT_EQ(frames.back(), kGranule);
  EXPECT_EQ(BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE), 700u * 8);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 3300u * 8);
  out.resize(2 * 3300);
  const std::vector<float> rest = DecodeToEnd(stream, 2, kRate, 4410);
  out.insert(out.end(), rest.begin(), rest.end());
  // Every frame once, in order; the last piece is what was left at the end.
  EXPECT_EQ(out, ramp);
  EXPECT_EQ(ExpectWholeGranules(frames), 10500u);
  EXPECT_EQ(frames.back() % kGranule, 500u);
  EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
}

// Played at its own rate and at another, the DSP gets whole granules while
// the mixer takes blocks of its own, and every frame plays once.
TEST_F(GranuleAndTail, APlayingChannelsDspTakesWholeGranules) {
  for (const float freq : {float(kRate), float(kRate) / 2}) {
    const std::vector<float> ramp = Ramp(10500);
    const DWORD stream = Pushed(ramp, 0);
    std::vector<DWORD> frames;
    ASSERT_NE(BASS_ChannelSetDSP(stream, RecordFrames, &frames, 0), 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_GRANULE, float(kGranule)));
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_FREQ, freq));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    const std::vector<float> out = RenderToEnd(kRate);
    EXPECT_EQ(ExpectWholeGranules(frames), 10500u) << freq;
    EXPECT_EQ(frames.back() % kGranule, 500u) << freq;
    // Ended, the rest of the last granule played too.
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED)) << freq;
    if (freq == float(kRate)) {
      ASSERT_GE(out.size(), ramp.size());
      EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + ramp.size()), ramp);
    } else {
      // Half the rate: each frame twice as long, the end at twice the time.
      EXPECT_NEAR(out[2 * 2 * 5000], ramp[2 * 5000], 1e-4);
      EXPECT_NEAR(out[2 * 2 * 10000], ramp[2 * 10000], 1e-4);
    }
    BASS_StreamFree(stream);
  }
}

struct EndLog {
  int calls = 0;
  size_t decodedThen = 0; // for a decoding channel: the frames decoded before the call it fired in
  const size_t* decoded = nullptr;
};

void OnEnd(HSYNC, DWORD, DWORD, void* user) {
  auto* log = static_cast<EndLog*>(user);
  log->calls++;
  if (log->decoded != nullptr) log->decodedThen = *log->decoded;
}

// An echo 0.1 s on, as loud as the dry signal, on `stream`.
void AddEcho(DWORD stream) {
  const DWORD fx = BASS_ChannelSetFX(stream, BASS_FX_DX8_ECHO, 0);
  ASSERT_NE(fx, 0u) << BASS_ErrorGetCode();
  BASS_DX8_ECHO echo = {50, 50, 100, 100, 0};
  ASSERT_TRUE(BASS_FXSetParameters(fx, &echo));
}

std::vector<float> Impulse(size_t frames) {
  std::vector<float> data(2 * frames);
  data[0] = data[1] = 1;
  return data;
}

constexpr size_t kEchoAt = 4410;

// With TAIL, a decoding channel goes on with the echo of its data for the
// tail's time, its END sync at the tail's end; without, it ends with its
// data, the echo cut.
TEST_F(GranuleAndTail, ADecodingChannelsTailCarriesTheEchoBeforeItsEnd) {
  for (const float tail : {0.0f, 0.2f}) {
    const DWORD stream = Pushed(Impulse(1000), BASS_STREAM_DECODE);
    AddEcho(stream);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TAIL, tail));
    size_t decoded = 0;
    EndLog end{0, 0, &decoded};
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, OnEnd, &end), 0u);
    std::vector<float> out, block(2 * 1000);
    DWORD position = 0;
    for (DWORD got; (got = BASS_ChannelGetData(stream, block.data(),
                                               DWORD(block.size() * 4) | BASS_DATA_FLOAT)) != 0 &&
                    got != 0xFFFFFFFF;) {
      decoded += got / 8;
      out.insert(out.end(), block.begin(), block.begin() + got / 4);
      if (decoded == 3000) position = DWORD(BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    }
    const size_t frames = tail == 0 ? 1000 : 1000 + 8820;
    ASSERT_EQ(out.size(), 2 * frames) << tail;
    EXPECT_EQ(end.calls, 1) << tail;
    // In the call that reached the end: after the tail's frames but the last block's.
    EXPECT_GT(end.decodedThen + 1000, frames) << tail;
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    if (tail != 0) {
      EXPECT_FLOAT_EQ(out[2 * kEchoAt], 0.5f);
      // Within the tail the position stays at the data's end.
      EXPECT_EQ(position, 1000u * 8);
      EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), QWORD(-1)); // a push stream's
    }
    BASS_StreamFree(stream);
  }
}

// A playing channel the same: the echo heard after its data, and the END
// sync, and the end of playing, after the tail.
TEST_F(GranuleAndTail, APlayingChannelsTailCarriesTheEchoBeforeItsEnd) {
  for (const float tail : {0.0f, 0.2f}) {
    const DWORD stream = Pushed(Impulse(1000), 0);
    AddEcho(stream);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TAIL, tail));
    EndLog end;
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, OnEnd, &end), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::vector<float> out = Render(5000);
    EXPECT_EQ(out[2 * kEchoAt], tail == 0 ? 0.0f : 0.5f) << tail;
    if (tail == 0) {
      EXPECT_EQ(end.calls, 1);
      EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    } else {
      EXPECT_EQ(end.calls, 0);
      EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
      EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 1000u * 8);
      Render(1000 + 8820 - 5000 + 512);
      EXPECT_EQ(end.calls, 1);
      EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    }
    BASS_StreamFree(stream);
  }
}

// Of a file, whose length is known: the tail follows its length, which
// stays what it was.
TEST_F(GranuleAndTail, AFilesTailFollowsItsLength) {
  const std::string path = Material("tone.wav");
  const DWORD stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  ASSERT_NE(stream, 0u);
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TAIL, 0.5f));
  std::vector<int16_t> all(length / 2 + 2 * kRate);
  // Asked exactly the length and the tail, and then more: nothing more.
  const DWORD want = DWORD(length + 2 * 2 * kRate / 2);
  EXPECT_EQ(BASS_ChannelGetData(stream, all.data(), want), want);
  EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), length);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
  EXPECT_EQ(BASS_ChannelGetData(stream, all.data(), 4000), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

TEST_F(GranuleAndTail, ValuesBeyondTheirRangesAreRefused) {
  const DWORD stream = Pushed(Impulse(100), BASS_STREAM_DECODE);
  for (const auto& [attrib, value] : {std::pair{BASS_ATTRIB_GRANULE, -1.0f},
                                      {BASS_ATTRIB_GRANULE, 1e9f},
                                      {BASS_ATTRIB_TAIL, -0.5f}}) {
    EXPECT_FALSE(BASS_ChannelSetAttribute(stream, attrib, value)) << attrib << " " << value;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  }
}

} // namespace
