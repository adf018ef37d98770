// Position modes and flags of ChannelSetPosition, GetPosition and GetLength,
// judged by the data decoded after each move.
#include <cstdint>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "suite.h"

namespace {

// The first 16-bit value decoded from `stream` now.
int FirstValue(HSTREAM stream) {
  int16_t frame[2] = {};
  BASS_ChannelGetData(stream, frame, sizeof frame);
  return frame[0];
}

// The value at `byte` of the WAV fixture, from a fresh stream.
int WavValueAt(QWORD byte) {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  const HSTREAM fresh = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  BASS_ChannelSetPosition(fresh, byte, BASS_POS_BYTE);
  const int value = FirstValue(fresh);
  BASS_StreamFree(fresh);
  return value;
}

HSTREAM OpenWav() {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
}

// A stream procedure of 16-bit stereo frames numbered from 0, both sides
// alike; it cannot seek.
DWORD Ramp(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* next = static_cast<int*>(user);
  auto* out = static_cast<int16_t*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i, ++*next)
    out[2 * i] = out[2 * i + 1] = int16_t(*next);
  return length;
}

void CountFrames(HDSP, DWORD, void*, DWORD length, void* user) {
  *static_cast<DWORD*>(user) += length / 4;
}

} // namespace

// RELATIVE adds to the position, forward or (as a negative number) back.
CONFORMANCE_CASE(positions, relative_moves_from_the_position) {
  const HSTREAM stream = OpenWav();
  char skip[4000];
  BASS_ChannelGetData(stream, skip, sizeof skip);
  const BOOL forward = BASS_ChannelSetPosition(stream, 4000, BASS_POS_BYTE | BASS_POS_RELATIVE);
  const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  const bool sameData = FirstValue(stream) == WavValueAt(8000);
  c.Check(forward && at == 8000 && sameData, "after 4000 bytes, +4000 lands at %lld%s",
          static_cast<long long>(at), sameData ? " with the data there" : ", other data");
  const BOOL back =
      BASS_ChannelSetPosition(stream, static_cast<QWORD>(-2004), BASS_POS_BYTE | BASS_POS_RELATIVE);
  const QWORD backAt = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(back && backAt == 6000, "then -2004 (from 8004) lands at %lld",
          static_cast<long long>(backAt));
  const BOOL tooFar = BASS_ChannelSetPosition(stream, static_cast<QWORD>(-100000),
                                              BASS_POS_BYTE | BASS_POS_RELATIVE);
  const int error = BASS_ErrorGetCode();
  c.Check(!tooFar && error == BASS_ERROR_POSITION, "-100000 = %d, error %d", tooFar, error);
  BASS_StreamFree(stream);
}

// DECODETO renders the data up to the position (DSP included), so a stream
// that cannot seek gets there too; it cannot go back.
CONFORMANCE_CASE(positions, decodeto_renders_up_to_the_position) {
  int next = 0;
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Ramp, &next);
  DWORD dspFrames = 0;
  BASS_ChannelSetDSP(stream, CountFrames, &dspFrames, 0);
  const BOOL moved = BASS_ChannelSetPosition(stream, 4000, BASS_POS_BYTE | BASS_POS_DECODETO);
  const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  const int value = FirstValue(stream);
  c.Check(moved && at == 4000 && value == 1000, "DECODETO 4000: %d, at %lld, next frame %d", moved,
          static_cast<long long>(at), value);
  c.Check(dspFrames >= 1000, "the DSP saw %u frames", dspFrames);
  const BOOL back = BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE | BASS_POS_DECODETO);
  const int error = BASS_ErrorGetCode();
  c.Check(!back && error == BASS_ERROR_POSITION, "DECODETO back to 0 = %d, error %d", back, error);
  BASS_StreamFree(stream);
  c.Choice("DECODETO is for decoding channels; on others it fails with 37");
}

// FLUSH, RESET, INEXACT and SCAN are taken, and the seek is as exact as
// without them.
CONFORMANCE_CASE(positions, seek_flags_are_taken) {
  const struct {
    const char* name;
    DWORD flag;
  } flags[] = {{"FLUSH", BASS_POS_FLUSH},
               {"RESET", BASS_POS_RESET},
               {"INEXACT", BASS_POS_INEXACT},
               {"SCAN", BASS_POS_SCAN}};
  const int expected = WavValueAt(40008);
  for (const auto& f : flags) {
    const HSTREAM stream = OpenWav();
    const BOOL moved = BASS_ChannelSetPosition(stream, 40008, BASS_POS_BYTE | f.flag);
    const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    const int value = FirstValue(stream);
    c.Check(moved && at == 40008 && value == expected, "%s: %d, at %lld, value %d of %d", f.name,
            moved, static_cast<long long>(at), value, expected);
    BASS_StreamFree(stream);
  }
  c.Choice("every seek is exact, so INEXACT and SCAN change nothing");
}

// A chained Ogg file: its bitstreams counted, each one's start reached.
CONFORMANCE_CASE(positions, ogg_bitstreams) {
  using conformance::kOggLinkSamples;
  const std::string path = conformance::Fixture(conformance::kChainedOgg);
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  c.Check(stream != 0, "chained Ogg opened (error %d)", BASS_ErrorGetCode());
  if (stream == 0) return;
  const QWORD links = BASS_ChannelGetLength(stream, BASS_POS_OGG);
  const QWORD bytes = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  c.Check(links == 2, "%lld bitstreams", static_cast<long long>(links));
  c.Check(bytes == 2 * (kOggLinkSamples[0] + kOggLinkSamples[1]), "%lld bytes in all",
          static_cast<long long>(bytes));
  const BOOL second = BASS_ChannelSetPosition(stream, 1, BASS_POS_OGG);
  const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(second && at == 2 * kOggLinkSamples[0], "bitstream 1 starts at byte %lld",
          static_cast<long long>(at));
  const QWORD current = BASS_ChannelGetPosition(stream, BASS_POS_OGG);
  c.Check(current == 1, "the position is in bitstream %lld", static_cast<long long>(current));
  const BOOL third = BASS_ChannelSetPosition(stream, 2, BASS_POS_OGG);
  const int error = BASS_ErrorGetCode();
  c.Check(!third && error == BASS_ERROR_POSITION, "bitstream 2 = %d, error %d", third, error);
  BASS_StreamFree(stream);
  c.Choice("GetPosition with BASS_POS_OGG answers the bitstream the position is in");
}
