// Error codes: which one each failure answers, as the facts pages list them.
#include "suite.h"

namespace {

DWORD Silence(HSTREAM, void*, DWORD length, void*) { return length; }

} // namespace

// A stream at 0 Hz has no rate to play at.
CONFORMANCE_CASE(errors, stream_at_no_rate_is_freq) {
  const HSTREAM stream = BASS_StreamCreate(0, 2, BASS_STREAM_DECODE, Silence, nullptr);
  const int error = BASS_ErrorGetCode();
  c.Check(stream == 0 && error == BASS_ERROR_FREQ, "StreamCreate(0 Hz) = %u, error %d", stream,
          error);
  if (stream != 0) BASS_StreamFree(stream);
}

// Sample rates outside what a sample can hold.
CONFORMANCE_CASE(errors, sample_rate_out_of_range_is_freq) {
  for (DWORD freq : {0u, 50u, 2000000u}) {
    const HSAMPLE sample = BASS_SampleCreate(4, freq, 1, 1, 0);
    const int error = BASS_ErrorGetCode();
    c.Check(sample == 0 && error == BASS_ERROR_FREQ, "SampleCreate(%u Hz) = %u, error %d", freq,
            sample, error);
    if (sample != 0) BASS_SampleFree(sample);
  }
}
