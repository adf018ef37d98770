// BASS_GetInfo: what the output device can, each figure tried where it can
// be.
#include "cases/decoding.h"
#include "suite.h"

#include <string>

namespace {

using conformance::Case;

// A channel plays at the rates from minrate to maxrate, and at none beyond.
CONFORMANCE_CASE(device_info, rates_latency_and_buffer) {
  BASS_INFO info{};
  const int error = conformance::ErrorOf(!BASS_GetInfo(&info));
  c.Check(error == 0, "GetInfo: error %d", error);
  c.Check(info.freq >= 1000, "freq %u", info.freq);
  c.Check(info.speakers >= 2, "speakers %u", info.speakers);
  c.Note("latency and minbuf of a device started without BASS_DEVICE_LATENCY", "both filled", "%s",
         info.latency > 0 && info.minbuf > 0 ? "both filled" : "not both");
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
  std::string errors;
  for (const auto& rate : rates) {
    const int set =
        conformance::ErrorOf(!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_FREQ, rate.rate));
    errors += (errors.empty() ? "" : ", ") + std::to_string(set);
  }
  c.Note("the errors of FREQ at minrate, maxrate, below and above them", "0, 0, 20, 20", "%s",
         errors.c_str());
  BASS_StreamFree(stream);
}

} // namespace
