// Flags of each kind, judged by the channel they make or change.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "module.h"
#include "suite.h"

namespace {

using namespace conformance;

// Adds the caller's flags to DECODE. Each call makes a separate stream at position 0, which the
// caller has to free.
HSTREAM OpenWav(DWORD flags) {
  const std::string path = Fixture(kInfoWav);
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | flags);
}

// Shared by the cases here that count END syncs. It has to be zeroed before a stream is decoded,
// or an earlier count would be carried over.
int ends = 0;
void CountEnd(HSYNC, DWORD, DWORD, void*) { ++ends; }

} // namespace

// MONO mixes to one channel, FLOAT decodes floats; the data says so.
CONFORMANCE_CASE(flags, mono_and_float_shape_the_data) {
  // Three streams, because decoding moves a position: each has to give the same opening frames in
  // its own format.
  const HSTREAM plain = OpenWav(0), mono = OpenWav(BASS_SAMPLE_MONO),
                floats = OpenWav(BASS_SAMPLE_FLOAT);
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(mono, &info);
  c.Check(info.chans == 1 && (info.flags & BASS_SAMPLE_MONO) != 0, "MONO: %u channel(s)",
          info.chans);
  const QWORD plainLength = BASS_ChannelGetLength(plain, BASS_POS_BYTE);
  const QWORD monoLength = BASS_ChannelGetLength(mono, BASS_POS_BYTE);
  const QWORD floatLength = BASS_ChannelGetLength(floats, BASS_POS_BYTE);
  // All three lengths cover the same time. 1000 bytes of 16-bit stereo are 500 bytes in mono, with
  // half the values, and 2000 bytes in float, with four bytes a value in place of two.
  c.Check(monoLength * 2 == plainLength && floatLength == plainLength * 2,
          "lengths: 16-bit stereo %lld, mono %lld, float %lld", static_cast<long long>(plainLength),
          static_cast<long long>(monoLength), static_cast<long long>(floatLength));
  // Both buffers hold 64 stereo frames, 256 bytes as 16-bit values and 512 as floats, so equal
  // indexes mean the same sample.
  int16_t pcm[2 * 64];
  float flt[2 * 64];
  BASS_ChannelGetData(plain, pcm, sizeof pcm);
  BASS_ChannelGetData(floats, flt, sizeof flt);
  bool same = true;
  // The tolerance of 1e-4 is a little over three 16-bit steps of 1/32768. One value outside it
  // leaves `same` false for the rest of the loop.
  for (int i = 0; i < 2 * 64; ++i)
    same = same && std::fabs(flt[i] - pcm[i] / 32768.0f) < 1e-4f;
  c.Check(same, "float data %s the 16-bit data / 32768", same ? "is" : "is not");
  for (HSTREAM s : {plain, mono, floats})
    BASS_StreamFree(s);
}

// DECODE makes a channel that cannot be played; LOOP decodes on past the
// end, with an END sync there.
CONFORMANCE_CASE(flags, decode_and_loop) {
  const HSTREAM stream = OpenWav(BASS_SAMPLE_LOOP);
  const BOOL played = BASS_ChannelPlay(stream, FALSE);
  const int error = BASS_ErrorGetCode();
  c.Check(!played && error == BASS_ERROR_DECODE, "ChannelPlay of a decoding channel: error %d",
          error);
  ends = 0;
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, CountEnd, nullptr);
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  // 4096 bytes are 1024 frames of 16-bit stereo, so each request ends on a whole frame.
  std::string block(4096, '\0');
  QWORD total = 0;
  // The target lies 8192 bytes past the end, which only a looping stream can reach. The last block
  // may overshoot it by less than 4096, so a file of at least 12288 bytes meets its end just once,
  // as the check on `ends` needs.
  while (total < length + 8192) {
    const DWORD got = BASS_ChannelGetData(stream, block.data(), 4096);
    // A failure answers DWORD(-1). Added to `total`, it would pass the target at once and look
    // like a successful loop.
    if (got == 0 || got == DWORD(-1)) break;
    total += got;
  }
  c.Check(total >= length + 8192 && ends == 1, "looped: %lld bytes of %lld decoded, END sync %d",
          static_cast<long long>(total), static_cast<long long>(length), ends);
  BASS_StreamFree(stream);
}

// ChannelFlags changes what may change (LOOP, AUTOFREE) under its mask and
// answers the flags; a mask of 0 only reads them.
CONFORMANCE_CASE(flags, channel_flags_under_a_mask) {
  const HSTREAM stream = OpenWav(BASS_SAMPLE_FLOAT);
  const DWORD before = BASS_ChannelFlags(stream, 0, 0);
  // The second argument holds the new bits and the third says which of them count. LOOP in both
  // sets LOOP and leaves the others.
  const DWORD looped = BASS_ChannelFlags(stream, BASS_SAMPLE_LOOP, BASS_SAMPLE_LOOP);
  // LOOP in the mask but not in the value clears it, which should bring back exactly `before`.
  const DWORD cleared = BASS_ChannelFlags(stream, 0, BASS_SAMPLE_LOOP);
  const DWORD notFloat = BASS_ChannelFlags(stream, 0, BASS_SAMPLE_FLOAT);
  c.Check((before & (BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE)) ==
                  (BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE) &&
              (before & BASS_SAMPLE_LOOP) == 0,
          "flags 0x%x", before);
  c.Check(looped == (before | BASS_SAMPLE_LOOP) && cleared == before, "LOOP on 0x%x, off 0x%x",
          looped, cleared);
  c.Check(notFloat == before, "FLOAT under the mask stays: 0x%x", notFloat);
  BASS_StreamFree(stream);
}

// UNICODE: the file name is UTF-16, here of a name beyond ASCII
// ("tone-\u00e9\u4e2d.wav"), which opens the file of that name and the same
// data as the plain name.
CONFORMANCE_CASE(flags, unicode_file_name) {
  const std::string path = Fixture(kWideNameWav);
  if (path.empty()) return;
  const std::string folder = path.substr(0, path.size() - strlen(kWideNameWav));
  std::u16string wide(folder.begin(), folder.end()); // the fixture folder's name is ASCII
  wide += kWideNameUtf16;
  const HSTREAM stream =
      BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
  c.Check(stream != 0, "StreamCreateFile(UTF-16 name) = %s, error %d", stream ? "a stream" : "0",
          BASS_ErrorGetCode());
  const HSTREAM plain = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  int16_t a[64] = {}, b[64] = {};
  BASS_ChannelGetData(stream, a, sizeof a);
  BASS_ChannelGetData(plain, b, sizeof b);
  c.Check(stream != 0 && memcmp(a, b, sizeof a) == 0 &&
              BASS_ChannelGetLength(stream, 0) == BASS_ChannelGetLength(plain, 0),
          "the same data and length as by its UTF-8 name");
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(stream, &info);
  const char* as =
      info.filename == nullptr                   ? "null"
      : strcmp(info.filename, path.c_str()) == 0 ? "the name as UTF-8"
      : strlen(info.filename) <= 1 &&
              std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(info.filename),
                                                  wide.c_str(), wide.size() + 1) == 0
          ? "the name as given, UTF-16"
          : "other";
  c.Check(strcmp(as, "null") != 0 && strcmp(as, "other") != 0, "ChannelGetInfo's filename: %s", as);
  c.Note("the form of ChannelGetInfo's filename of a UTF-16 name", "the name as UTF-8", "%s", as);
  BASS_StreamFree(stream);
  BASS_StreamFree(plain);
}

// FIXED: 8.24 fixed point, the float value times 2^24.
CONFORMANCE_CASE(flags, data_fixed_and_float) {
  // Two streams of the same file, since a second read from one stream would return the frames
  // after the first.
  const HSTREAM a = OpenWav(0), b = OpenWav(0);
  float flt[2 * 64];
  int32_t fixed[2 * 64];
  // The format flag shares the argument with the byte count. 512 bytes fit below the flag bits, so
  // the two do not mix.
  const DWORD gotFloat = BASS_ChannelGetData(a, flt, sizeof flt | BASS_DATA_FLOAT);
  const DWORD gotFixed = BASS_ChannelGetData(b, fixed, sizeof fixed | BASS_DATA_FIXED);
  // A short or failed read leaves part of a buffer unset, so the comparison runs only when both
  // counts are full.
  bool same = gotFloat == sizeof flt && gotFixed == sizeof fixed;
  // 16777216 is 2^24, so a fixed value of 8388608 stands for 0.5. The tolerance allows about 16
  // fixed-point steps.
  for (int i = 0; same && i < 2 * 64; ++i)
    same = std::fabs(fixed[i] / 16777216.0f - flt[i]) < 1e-6f;
  c.Check(same, "%d float bytes, %d fixed bytes, %s", int(gotFloat), int(gotFixed),
          same ? "the same values" : "other values");
  BASS_StreamFree(a);
  BASS_StreamFree(b);
}

// ChannelFlags changes the other flags BASS lets change: AUTOFREE and
// RESTRATE on a stream, the interpolation, ramping, surround, tracker modes
// and position resets on a music; each on and off again.
CONFORMANCE_CASE(flags, channel_flags_for_every_changeable_flag) {
  const HSTREAM stream = OpenWav(0);
  const std::string module = TestModule();
  const HMUSIC music = BASS_MusicLoad(TRUE, module.data(), 0, static_cast<DWORD>(module.size()),
                                      BASS_MUSIC_DECODE, 0);
  const struct {
    const char* name;
    DWORD handle, flag;
  } flags[] = {
      {"AUTOFREE", stream, BASS_STREAM_AUTOFREE}, {"RESTRATE", stream, BASS_STREAM_RESTRATE},
      {"NONINTER", music, BASS_MUSIC_NONINTER},   {"SINCINTER", music, BASS_MUSIC_SINCINTER},
      {"RAMP", music, BASS_MUSIC_RAMP},           {"RAMPS", music, BASS_MUSIC_RAMPS},
      {"SURROUND", music, BASS_MUSIC_SURROUND},   {"SURROUND2", music, BASS_MUSIC_SURROUND2},
      {"FT2MOD", music, BASS_MUSIC_FT2MOD},       {"PT1MOD", music, BASS_MUSIC_PT1MOD},
      {"POSRESET", music, BASS_MUSIC_POSRESET},   {"POSRESETEX", music, BASS_MUSIC_POSRESETEX},
      {"STOPBACK", music, BASS_MUSIC_STOPBACK},
  };
  for (const auto& f : flags) {
    const DWORD before = BASS_ChannelFlags(f.handle, 0, 0);
    const DWORD on = BASS_ChannelFlags(f.handle, f.flag, f.flag);
    const DWORD off = BASS_ChannelFlags(f.handle, 0, f.flag);
    c.Check(on == (before | f.flag) && off == (before & ~f.flag), "%s: 0x%x, on 0x%x, off 0x%x",
            f.name, before, on, off);
  }
  BASS_StreamFree(stream);
  BASS_MusicFree(music);
}
