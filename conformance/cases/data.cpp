// ChannelGetData's queries besides the data itself.
#include <cstdint>

#include "decoding.h"
#include "own_device.h"
#include "suite.h"

// AVAILABLE on a playing stream: the data buffered for playback, which is
// what lies between the decoding and the playing positions. On the suite's
// own device.
CONFORMANCE_CASE(data, available_is_the_data_buffered) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  int phase = 0;
  const HSTREAM stream = BASS_StreamCreate(44100, 2, 0, conformance::SawProc, &phase);
  BASS_ChannelPlay(stream, FALSE);
  BASS_ChannelUpdate(stream, 100);
  // Held, so that no update plays any of it meanwhile.
  BASS_ChannelLock(stream, TRUE);
  const DWORD available = BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE);
  const DWORD asFloat = BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE | BASS_DATA_FLOAT);
  const QWORD decoded = BASS_ChannelGetPosition(stream, BASS_POS_BYTE | BASS_POS_DECODE);
  const QWORD played = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  BASS_ChannelLock(stream, FALSE);
  c.Check(available >= 4 && available != DWORD(-1) && available % 4 == 0 && available <= 44100 * 4,
          "after ChannelUpdate(100 ms): %d bytes", int(available));
  c.Check(asFloat == 2 * available, "as floats %d bytes", int(asFloat));
  c.Check(decoded - played == available, "decoded %lld - played %lld",
          static_cast<long long>(decoded), static_cast<long long>(played));
  BASS_StreamFree(stream);
}
