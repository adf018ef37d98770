// Playback on the suite's own device: links, ChannelLock, AUTOFREE,
// BASS_IsStarted and BASS_Stop, and what GetDeviceInfo tells of it.
#include <time.h>

#include "cases/decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::ErrorOf;

HSTREAM Playable(int* phase) {
  return BASS_StreamCreate(conformance::kCaseRate, 2, 0, conformance::SawProc, phase);
}

int calls = 0;
void CountDsp(HDSP, DWORD, void*, DWORD, void* user) { ++*static_cast<int*>(user); }

void Pause(long ms) {
  const timespec pause{0, ms * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

} // namespace

// Playing, pausing and stopping a channel does the same to the channel
// linked to it; once the link is removed, no longer.
CONFORMANCE_CASE(playback, linked_channels_play_pause_and_stop_together) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  int a = 0, b = 0;
  const HSTREAM first = Playable(&a), second = Playable(&b);
  const int linked = ErrorOf(!BASS_ChannelSetLink(first, second));
  c.Check(linked == 0, "SetLink: error %d", linked);
  const struct {
    const char* step;
    BOOL (*call)(DWORD);
    DWORD state;
  } steps[] = {
      {"play", [](DWORD h) { return BASS_ChannelPlay(h, FALSE); }, BASS_ACTIVE_PLAYING},
      {"pause", BASS_ChannelPause, BASS_ACTIVE_PAUSED},
      {"stop", BASS_ChannelStop, BASS_ACTIVE_STOPPED},
  };
  for (const auto& step : steps) {
    step.call(first);
    c.Check(BASS_ChannelIsActive(first) == step.state && BASS_ChannelIsActive(second) == step.state,
            "%s the first: %u and %u", step.step, BASS_ChannelIsActive(first),
            BASS_ChannelIsActive(second));
  }
  const int removed = ErrorOf(!BASS_ChannelRemoveLink(first, second));
  BASS_ChannelPlay(first, FALSE);
  c.Check(removed == 0 && BASS_ChannelIsActive(second) == BASS_ACTIVE_STOPPED,
          "RemoveLink (error %d), then play the first: the second %u", removed,
          BASS_ChannelIsActive(second));
  BASS_StreamFree(first);
  BASS_StreamFree(second);
}

// A locked channel's DSP is not called however long the device plays; once
// unlocked, it is.
CONFORMANCE_CASE(playback, a_locked_channel_does_not_run) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  int phase = 0;
  const HSTREAM stream = Playable(&phase);
  calls = 0;
  BASS_ChannelSetDSP(stream, CountDsp, &calls, 0);
  BASS_ChannelPlay(stream, FALSE);
  const int locked = ErrorOf(!BASS_ChannelLock(stream, TRUE));
  const int before = calls;
  Pause(300);
  const int during = calls;
  BASS_ChannelLock(stream, FALSE);
  for (int i = 0; i < 100 && calls == during; ++i)
    Pause(10);
  c.Check(locked == 0 && during == before && calls > during,
          "locked (error %d): %d DSP calls in 300 ms, %d after unlocking", locked, during - before,
          calls - during);
  BASS_StreamFree(stream);
}

// AUTOFREE: a stream that ends while playing is freed.
CONFORMANCE_CASE(playback, autofree_frees_a_stream_at_its_end) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const HSTREAM stream =
      BASS_StreamCreate(conformance::kCaseRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_AUTOFREE,
                        STREAMPROC_PUSH, nullptr);
  std::vector<float> data(2 * conformance::Frames(50), 0.0f);
  BASS_StreamPutData(stream, data.data(),
                     static_cast<DWORD>(data.size() * 4) | BASS_STREAMPROC_END);
  BASS_ChannelPlay(stream, FALSE);
  BASS_CHANNELINFO channel{};
  for (int i = 0; i < 300 && BASS_ChannelGetInfo(stream, &channel); ++i)
    Pause(10);
  const int error = ErrorOf(!BASS_ChannelGetInfo(stream, &channel));
  c.Check(error == BASS_ERROR_HANDLE, "after its 50 ms: error %d", error);
}

// BASS_Stop stops the device and its channels; BASS_Start starts it again;
// BASS_IsStarted tells which.
CONFORMANCE_CASE(playback, stop_start_and_is_started) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  int phase = 0;
  const HSTREAM stream = Playable(&phase);
  BASS_ChannelPlay(stream, FALSE);
  const DWORD running = BASS_IsStarted();
  const int stopped = ErrorOf(!BASS_Stop());
  const DWORD after = BASS_IsStarted();
  const DWORD state = BASS_ChannelIsActive(stream);
  const int started = ErrorOf(!BASS_Start());
  c.Check(running != 0 && stopped == 0 && after == 0 && started == 0 && BASS_IsStarted() != 0,
          "IsStarted %u, Stop (error %d), then %u, Start (error %d), then %u", running, stopped,
          after, started, BASS_IsStarted());
  c.Note("a playing channel's state after BASS_Stop", "0", "%u", state);
  BASS_StreamFree(stream);
}

// GetDeviceInfo of the no-sound device: a name, enabled and, while the
// suite has it, initialised.
CONFORMANCE_CASE(playback, get_device_info_of_the_suites_device) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  BASS_DEVICEINFO info{};
  const int error = ErrorOf(!BASS_GetDeviceInfo(0, &info));
  c.Check(error == 0 && info.name != nullptr && (info.flags & BASS_DEVICE_ENABLED) != 0 &&
              (info.flags & BASS_DEVICE_INIT) != 0,
          "device 0 (error %d): %s, flags 0x%x", error, info.name != nullptr ? info.name : "null",
          info.flags);
  BASS_DEVICEINFO home{};
  BASS_GetDeviceInfo(device.Home(), &home);
  c.Check((home.flags & BASS_DEVICE_INIT) != 0, "the game's device %u: flags 0x%x", device.Home(),
          home.flags);
}
