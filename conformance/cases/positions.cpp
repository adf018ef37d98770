// Position modes and flags of ChannelSetPosition, GetPosition and GetLength,
// judged by the data decoded after each move.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "suite.h"

namespace {

// The first 16-bit value decoded from `stream` now.
int FirstValue(HSTREAM stream) {
  // Reads one stereo frame, so each call moves the stream on by 4 bytes. The zeroes make a failed
  // read answer 0 and not stray memory.
  int16_t frame[2] = {};
  BASS_ChannelGetData(stream, frame, sizeof frame);
  // The left side only.
  return frame[0];
}

// The value at `byte` of the WAV fixture, from a fresh stream.
int WavValueAt(QWORD byte) {
  // Uses a stream of its own, so the position of the stream under test stays where it is. The
  // plain byte seek here is the reference that the other moves are measured against.
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  const HSTREAM fresh = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  BASS_ChannelSetPosition(fresh, byte, BASS_POS_BYTE);
  const int value = FirstValue(fresh);
  BASS_StreamFree(fresh);
  return value;
}

// `size` bytes of the WAV fixture's data from `byte` on.
std::string WavBytes(QWORD byte, size_t size) {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  const HSTREAM fresh = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  BASS_ChannelSetPosition(fresh, byte, BASS_POS_BYTE);
  // Sized before the read, as GetData writes straight into the string, then cut to what came. A
  // failure gives an empty string, and a read near the end gives fewer bytes than asked.
  std::string bytes(size, '\0');
  const DWORD got = BASS_ChannelGetData(fresh, bytes.data(), static_cast<DWORD>(size));
  BASS_StreamFree(fresh);
  bytes.resize(got == DWORD(-1) ? 0 : got);
  return bytes;
}

// A 16-bit decoding stream at position 0, to be freed by the caller.
HSTREAM OpenWav() {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
}

// A stream procedure of 16-bit stereo frames numbered from 0, both sides
// alike; it cannot seek.
DWORD Ramp(HSTREAM, void* buffer, DWORD length, void* user) {
  // The counter belongs to the caller and has to live as long as the stream. It keeps the
  // numbering going from one request to the next.
  auto* next = static_cast<int*>(user);
  auto* out = static_cast<int16_t*>(buffer);
  // A frame is 4 bytes, so a first request of 4000 bytes writes frames 0 to 999 and leaves the
  // counter at 1000. The number of a frame is thus its byte position divided by 4, as long as it
  // fits in 16 bits.
  for (DWORD i = 0; i < length / 4; ++i, ++*next)
    out[2 * i] = out[2 * i + 1] = int16_t(*next);
  return length;
}

// Dividing by 4 gives frames for 16-bit stereo only; float data would need 8.
void CountFrames(HDSP, DWORD, void*, DWORD length, void* user) {
  *static_cast<DWORD*>(user) += length / 4;
}

} // namespace

// RELATIVE adds to the position, forward or (as a negative number) back.
CONFORMANCE_CASE(positions, relative_moves_from_the_position) {
  const HSTREAM stream = OpenWav();
  char skip[4000];
  // Moves the position to 4000, so that a relative move gives another result than an absolute one.
  BASS_ChannelGetData(stream, skip, sizeof skip);
  const BOOL forward = BASS_ChannelSetPosition(stream, 4000, BASS_POS_BYTE | BASS_POS_RELATIVE);
  // Taken before FirstValue, which moves the stream on to 8004.
  const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  const bool sameData = FirstValue(stream) == WavValueAt(8000);
  c.Check(forward && at == 8000 && sameData, "after 4000 bytes, +4000 lands at %lld%s",
          static_cast<long long>(at), sameData ? " with the data there" : ", other data");
  // The offset is unsigned, so a negative one is passed as its two's complement. From 8004, -2004
  // gives 6000.
  const BOOL back =
      BASS_ChannelSetPosition(stream, static_cast<QWORD>(-2004), BASS_POS_BYTE | BASS_POS_RELATIVE);
  const QWORD backAt = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(back && backAt == 6000, "then -2004 (from 8004) lands at %lld",
          static_cast<long long>(backAt));
  // From 6000 this would land at -94000, before the start, so it has to fail and not stop at 0.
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
    if (f.flag == BASS_POS_INEXACT || f.flag == BASS_POS_SCAN) {
      c.Check(moved, "%s taken", f.name);
      char question[64];
      snprintf(question, sizeof question, "the position and value after a seek with %s", f.name);
      c.Note(question, "exact", "%s",
             at == 40008 && value == expected ? "exact" : "near, as the flag allows");
    } else {
      c.Check(moved && at == 40008 && value == expected, "%s: %d, at %lld, value %d of %d", f.name,
              moved, static_cast<long long>(at), value, expected);
    }
    BASS_StreamFree(stream);
  }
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
  c.Note("GetPosition(OGG) there", "1", "%lld", static_cast<long long>(current));
  const BOOL third = BASS_ChannelSetPosition(stream, 2, BASS_POS_OGG);
  const int error = BASS_ErrorGetCode();
  c.Check(!third && error == BASS_ERROR_POSITION, "bitstream 2 = %d, error %d", third, error);
  BASS_StreamFree(stream);
}

namespace {

// Both cases below use it, and each zeroes it before it sets its sync.
int ends = 0;
void CountEnd(HSYNC, DWORD, DWORD, void*) { ++ends; }

// Decodes all of a stream of 16-bit stereo, up to `limit` bytes.
std::string DecodeAll(HSTREAM stream, size_t limit) {
  // The limit is what stops a looping stream, which would otherwise go on giving data. Other
  // streams stop when a read gives nothing or fails.
  std::string all;
  char block[4096];
  while (all.size() < limit) {
    // The last request is cut to what is left, so the result never passes the limit: 12000 bytes
    // are read as 4096, 4096 and 3808.
    const DWORD want = static_cast<DWORD>(std::min(sizeof block, limit - all.size()));
    const DWORD got = BASS_ChannelGetData(stream, block, want);
    if (got == DWORD(-1) || got == 0) break;
    all.append(block, got);
  }
  return all;
}

} // namespace

// END ends the data where it is set; an end not set is the length.
CONFORMANCE_CASE(positions, end_ends_the_data) {
  const HSTREAM stream = OpenWav();
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  const QWORD unset = BASS_ChannelGetPosition(stream, BASS_POS_END);
  c.Note("GetPosition(END) before an end is set", "the length", "%s",
         unset == length ? "the length" : std::to_string(static_cast<long long>(unset)).c_str());
  ends = 0;
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, CountEnd, nullptr);
  const BOOL set = BASS_ChannelSetPosition(stream, 8000, BASS_POS_END);
  const QWORD end = BASS_ChannelGetPosition(stream, BASS_POS_END);
  const std::string all = DecodeAll(stream, 1 << 20);
  c.Check(set && end == 8000, "END set to %lld", static_cast<long long>(end));
  c.Check(all.size() == 8000 && ends == 1, "decoded %zu bytes, END sync %d times", all.size(),
          ends);
  c.Check(BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED, "then stopped");
  const BOOL beyond = BASS_ChannelSetPosition(stream, length + 4, BASS_POS_END);
  c.Check(!beyond && BASS_ErrorGetCode() == BASS_ERROR_POSITION, "END past the length: error %d",
          BASS_ErrorGetCode());
  BASS_StreamFree(stream);
}

// LOOP: a looping stream goes back to the loop start at its end.
CONFORMANCE_CASE(positions, loop_goes_back_to_the_loop_start) {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  const HSTREAM stream =
      BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP);
  ends = 0;
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, CountEnd, nullptr);
  // The loop now runs over bytes 4000 to 8000. Decoding 12000 bytes gives 0 to 8000 once and then
  // 4000 to 8000 again.
  const BOOL setEnd = BASS_ChannelSetPosition(stream, 8000, BASS_POS_END);
  const BOOL setLoop = BASS_ChannelSetPosition(stream, 4000, BASS_POS_LOOP);
  const QWORD loop = BASS_ChannelGetPosition(stream, BASS_POS_LOOP);
  c.Check(setEnd && setLoop && loop == 4000, "END 8000, LOOP %lld", static_cast<long long>(loop));
  const std::string all = DecodeAll(stream, 12000);
  const std::string once = WavBytes(4000, 4000);
  // The decoding stops just as the end is reached a second time, yet one END sync is expected: the
  // second is due only when more data is asked for.
  c.Check(all.size() == 12000 && all.compare(8000, 4000, once) == 0 && ends == 1,
          "bytes 8000 on are bytes 4000 on again: %s; END sync %d times",
          all.size() == 12000 && all.compare(8000, 4000, once) == 0 ? "yes" : "no", ends);
  // For the same reason the position is still the end, 8000, and not the loop start, 4000. The
  // jump back waits for the next read.
  const QWORD at = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(at == 8000, "position %lld", static_cast<long long>(at));
  BASS_StreamFree(stream);
}
