// BASS_GetInfo: what the output device can, each figure tried where it can
// be.
#include "cases/decoding.h"
#include "suite.h"

namespace {

using conformance::Case;

// A channel plays at the rates from minrate to maxrate, and at none beyond.
CONFORMANCE_CASE(device_info, rates_latency_and_buffer) {
  c.Choice("minrate and maxrate bound the FREQ attribute; latency and minbuf are filled without "
           "BASS_DEVICE_LATENCY");
  BASS_INFO info{};
  const int error = conformance::ErrorOf(!BASS_GetInfo(&info));
  c.Check(error == 0, "GetInfo: error %d", error);
  c.Check(info.freq >= 1000, "freq %u", info.freq);
  c.Check(info.speakers >= 2, "speakers %u", info.speakers);
  c.Check(info.latency > 0 && info.minbuf > 0, "latency %u ms, minbuf %u ms", info.latency,
          info.minbuf);
  c.Check(info.minrate > 0 && info.minrate <= 8000 && info.maxrate >= 48000, "rates %u to %u",
          info.minrate, info.maxrate);
  const DWORD stream = conformance::PushedStream(100);
  const struct {
    float rate;
    bool ok;
  } rates[] = {{float(info.minrate), true},
               {float(info.maxrate), true},
               {float(info.minrate) - 1, false},
               {float(info.maxrate) * 1.01f, false}};
  for (const auto& rate : rates) {
    const int set =
        conformance::ErrorOf(!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_FREQ, rate.rate));
    c.Check(rate.ok ? set == 0 : set == BASS_ERROR_ILLPARAM, "FREQ %.0f: error %d", rate.rate, set);
  }
  BASS_StreamFree(stream);
}

} // namespace
