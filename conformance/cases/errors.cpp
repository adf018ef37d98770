// Error codes: which one each failure answers, as BASS's documentation lists them.
#include <functional>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "own_device.h"
#include "suite.h"

namespace {

// Reports the buffer as filled without writing to it, which is enough where the stream is expected
// not to be made.
DWORD Silence(HSTREAM, void*, DWORD length, void*) { return length; }

} // namespace

// A stream at 0 Hz has no rate to play at.
CONFORMANCE_CASE(errors, stream_at_no_rate_is_freq) {
  const HSTREAM stream = BASS_StreamCreate(0, 2, BASS_STREAM_DECODE, Silence, nullptr);
  // Read before any other call can replace the code.
  const int error = BASS_ErrorGetCode();
  c.Check(stream == 0 && error == BASS_ERROR_FREQ, "StreamCreate(0 Hz) = %u, error %d", stream,
          error);
  // Reached only if the call wrongly succeeded, so that a failed check leaves no stream behind.
  if (stream != 0) BASS_StreamFree(stream);
}

// A sample at 0 Hz has no rate; how low and high a rate may be is left
// open.
CONFORMANCE_CASE(errors, sample_rate_out_of_range_is_freq) {
  std::string errors;
  for (DWORD freq : {0u, 50u, 2000000u}) {
    const HSAMPLE sample = BASS_SampleCreate(4, freq, 1, 1, 0);
    const int error = BASS_ErrorGetCode();
    if (freq == 0)
      c.Check(sample == 0 && error == BASS_ERROR_FREQ, "SampleCreate(0 Hz) = %u, error %d", sample,
              error);
    else
      errors += (errors.empty() ? "" : ", ") + std::to_string(sample == 0 ? error : 0);
    if (sample != 0) BASS_SampleFree(sample);
  }
  c.Note("the errors of SampleCreate at 50 Hz and at 2 MHz", "25, 25", "%s", errors.c_str());
}

namespace {

// Writes zeros, so the streams made with it are silent.
DWORD Tone(HSTREAM, void* buffer, DWORD length, void*) {
  for (DWORD i = 0; i < length; ++i)
    static_cast<char*>(buffer)[i] = 0;
  return length;
}

} // namespace

// Each failure answers its own code.
// On the suite's own device, where its looped sample plays.
CONFORMANCE_CASE(errors, each_failure_its_code) {
  using namespace conformance;
  OwnDevice device(c);
  if (!device.Ready()) return;
  const std::string missing = Fixture(kInfoWav) + ".missing";
  const std::string text = Fixture(kNotAudio);
  const std::string wav = Fixture(kInfoWav);
  const HSTREAM decoding = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Tone, nullptr);
  const HSTREAM playable = BASS_StreamCreate(44100, 2, 0, Tone, nullptr);
  const HSTREAM file = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE);
  // Looped, so that its one channel plays throughout.
  const HSAMPLE sample = BASS_SampleCreate(4000, 44100, 1, 1, BASS_SAMPLE_LOOP);
  BASS_ChannelPlay(BASS_SampleGetChannel(sample, 0), FALSE);
  // Each call answers whether it failed; the error is read right after it.
  const struct {
    const char* call;
    std::function<bool()> fails;
    int expected;
  } rows[] = {
      {"StreamCreateFile(missing file)",
       [&] { return BASS_StreamCreateFile(FALSE, missing.c_str(), 0, 0, BASS_STREAM_DECODE) == 0; },
       BASS_ERROR_FILEOPEN},
      {"StreamCreateFile(text)",
       [&] { return BASS_StreamCreateFile(FALSE, text.c_str(), 0, 0, BASS_STREAM_DECODE) == 0; },
       BASS_ERROR_FILEFORM},
      {"MusicLoad(WAV)",
       [&] { return BASS_MusicLoad(FALSE, wav.c_str(), 0, 0, BASS_MUSIC_DECODE, 0) == 0; },
       BASS_ERROR_FILEFORM},
      {"Init(0) again", [] { return !BASS_Init(0, 44100, 0, nullptr, nullptr); },
       BASS_ERROR_ALREADY},
      {"SetDevice(99)", [] { return !BASS_SetDevice(99); }, BASS_ERROR_DEVICE},
      {"ChannelPlay(decoding)", [&] { return !BASS_ChannelPlay(decoding, FALSE); },
       BASS_ERROR_DECODE},
      {"ChannelPause(stopped)", [&] { return !BASS_ChannelPause(playable); }, BASS_ERROR_NOPLAY},
      {"ChannelSetPosition(past the end)",
       [&] { return !BASS_ChannelSetPosition(file, 88200 + 4000, BASS_POS_BYTE); },
       BASS_ERROR_POSITION},
      {"ChannelSetAttribute(attribute 0x7777)",
       [&] { return !BASS_ChannelSetAttribute(file, 0x7777, 1); }, BASS_ERROR_ILLTYPE},
      {"ChannelSetFX(type 77)", [&] { return BASS_ChannelSetFX(file, 77, 0) == 0; },
       BASS_ERROR_ILLTYPE},
      {"ChannelSet3DAttributes(2D stream)",
       [&] { return !BASS_ChannelSet3DAttributes(playable, -1, -1, -1, -1, -1, -1); },
       BASS_ERROR_NO3D},
      {"SampleGetChannel(max 1 playing, no override)",
       [&] { return BASS_SampleGetChannel(sample, 0) == 0; }, BASS_ERROR_NOCHAN},
      {"ChannelGetTags(music name of a WAV)",
       [&] { return BASS_ChannelGetTags(file, BASS_TAG_MUSIC_NAME) == nullptr; },
       BASS_ERROR_NOTAVAIL},
  };
  for (const auto& row : rows) {
    const bool failed = row.fails();
    const int error = BASS_ErrorGetCode();
    c.Check(failed && error == row.expected, "%s: %s, error %d", row.call,
            failed ? "failed" : "succeeded", error);
  }
  BASS_SampleFree(sample);
  BASS_StreamFree(decoding);
  BASS_StreamFree(playable);
  BASS_StreamFree(file);
}
