// BASS_ChannelIsActive through a channel's life: played, paused, stopped,
// paused with its device, and for a decoding channel, stalled and ended.
#include "cases/decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;

// The device paused and started again is the suite's own.
CONFORMANCE_CASE(channel_states, play_pause_stop_and_the_device_paused) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const DWORD stream =
      BASS_StreamCreate(conformance::kCaseRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  c.Check(stream != 0, "push stream made (error %d)", BASS_ErrorGetCode());
  c.Check(BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED, "new: %u",
          BASS_ChannelIsActive(stream));
  const struct {
    const char* step;
    BOOL (*call)(DWORD);
    DWORD state;
  } steps[] = {
      {"play", [](DWORD h) { return BASS_ChannelPlay(h, FALSE); }, BASS_ACTIVE_PLAYING},
      {"pause", BASS_ChannelPause, BASS_ACTIVE_PAUSED},
      {"play", [](DWORD h) { return BASS_ChannelPlay(h, FALSE); }, BASS_ACTIVE_PLAYING},
      {"device paused", [](DWORD) { return BASS_Pause(); }, BASS_ACTIVE_PAUSED_DEVICE},
      {"device started", [](DWORD) { return BASS_Start(); }, BASS_ACTIVE_PLAYING},
      {"stop", BASS_ChannelStop, BASS_ACTIVE_STOPPED},
  };
  for (const auto& step : steps) {
    const BOOL ok = step.call(stream);
    const DWORD state = BASS_ChannelIsActive(stream);
    // A push stream with no data may stall as soon as it plays.
    const bool playing = step.state == BASS_ACTIVE_PLAYING && state == BASS_ACTIVE_STALLED;
    c.Check(ok && (state == step.state || playing), "%s: %u", step.step, state);
  }
  const int error = conformance::ErrorOf(!BASS_ChannelPause(stream));
  c.Check(error == BASS_ERROR_NOPLAY, "pause when stopped: error %d", error);
  BASS_StreamFree(stream);
  const DWORD state = BASS_ChannelIsActive(stream);
  const int freed = BASS_ErrorGetCode();
  c.Check(state == BASS_ACTIVE_STOPPED && freed == BASS_ERROR_HANDLE, "freed: %u, error %d", state,
          freed);
}

CONFORMANCE_CASE(channel_states, a_decoding_channel_stalls_resumes_and_ends) {
  // 1000 frames with no end mark, so running out of them is a stall and not the end.
  const DWORD stream = conformance::PushedStream(1000, 2, 0.5f, true);
  c.Check(BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING, "with data: %u",
          BASS_ChannelIsActive(stream));
  conformance::Decoded(stream, 2000);
  c.Check(BASS_ChannelIsActive(stream) == BASS_ACTIVE_STALLED, "data used up: %u",
          BASS_ChannelIsActive(stream));
  // 2000 floats are 1000 stereo frames. Reading 500 of them leaves 500 queued, which keeps the
  // channel PLAYING.
  std::vector<float> more(2000, 0.25f);
  BASS_StreamPutData(stream, more.data(), static_cast<DWORD>(more.size() * 4));
  const size_t got = conformance::Decoded(stream, 500).size() / 2;
  c.Check(got == 500 && BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING,
          "more data: %zu frames, %u", got, BASS_ChannelIsActive(stream));
  // An end mark with no data. The next read asks for 2000 frames, takes the 500 left and reaches
  // the end.
  BASS_StreamPutData(stream, nullptr, BASS_STREAMPROC_END);
  conformance::Decoded(stream, 2000);
  c.Check(BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED, "ended: %u",
          BASS_ChannelIsActive(stream));
  const int play = conformance::ErrorOf(!BASS_ChannelPlay(stream, FALSE));
  const int pause = conformance::ErrorOf(!BASS_ChannelPause(stream));
  c.Check(play == BASS_ERROR_DECODE && pause == BASS_ERROR_DECODE, "play: error %d, pause: %d",
          play, pause);
  BASS_StreamFree(stream);
}

} // namespace
