// Channels moved with ChannelSetDevice between devices of different rates:
// what was decoded ahead of playback moves with them, none of it dropped.
#include <cstdint>

#include "decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

struct Where {
  QWORD played, decoded;
  DWORD available;
};

Where Read(HSTREAM stream) {
  return {BASS_ChannelGetPosition(stream, BASS_POS_BYTE),
          BASS_ChannelGetPosition(stream, BASS_POS_BYTE | BASS_POS_DECODE),
          BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE)};
}

// Read with the channel held, so that no update plays any of it meanwhile.
Where Positions(HSTREAM stream) {
  BASS_ChannelLock(stream, TRUE);
  const Where where = Read(stream);
  BASS_ChannelLock(stream, FALSE);
  return where;
}

long long L(QWORD v) { return static_cast<long long>(v); }

} // namespace

// A 44.1 kHz stream played, silent, on "No sound" at 48 kHz, where it is
// resampled, then moved to the device Sonarch started at 44.1 kHz: the positions and
// what is buffered are the same right after the move, and once the new
// device has buffered more, what was decoded is still played or buffered.
CONFORMANCE_CASE(device_moves, between_rates_keep_what_was_decoded) {
  conformance::OwnDevice device(c, 48000);
  if (!device.Ready()) return;
  const DWORD home = device.Home();
  int phase = 0;
  const HSTREAM stream = BASS_StreamCreate(44100, 2, 0, conformance::SawProc, &phase);
  // Not heard on the game's device.
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0);
  c.Check(stream != 0 && BASS_ChannelGetDevice(stream) == 0, "a stream on No sound");
  BASS_ChannelPlay(stream, FALSE);
  BASS_ChannelUpdate(stream, 100);
  // Held across the move, so that the new device plays none of it before
  // it is read there.
  BASS_ChannelLock(stream, TRUE);
  const Where before = Read(stream);
  const BOOL moved = BASS_ChannelSetDevice(stream, home);
  const Where after = Read(stream);
  BASS_ChannelLock(stream, FALSE);
  c.Check(moved && BASS_ChannelGetDevice(stream) == home, "moved to device %d", int(home));
  c.Check(after.played == before.played && after.decoded == before.decoded &&
              after.available == before.available,
          "played %lld, decoded %lld, buffered %d before; %lld, %lld, %d after", L(before.played),
          L(before.decoded), int(before.available), L(after.played), L(after.decoded),
          int(after.available));
  BASS_ChannelUpdate(stream, 100);
  const Where later = Positions(stream);
  c.Check(later.decoded >= after.decoded && later.played >= after.played &&
              later.decoded - later.played == later.available,
          "after an update on the new device: played %lld, decoded %lld, buffered %d",
          L(later.played), L(later.decoded), int(later.available));
  BASS_StreamFree(stream);
}
