// The attributes beyond volume, pan and rate, each by what it does: USER's
// data, the read-only CPU and BITRATE, BUFFER and NOBUFFER, GRANULE, TAIL,
// PUSH_LIMIT, SRC and NORAMP.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cases/decoding.h"
#include "fixture_files.h"
#include "fixtures.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::ErrorOf;

void RecordLength(HDSP, DWORD, void*, DWORD length, void* user) {
  static_cast<std::vector<DWORD>*>(user)->push_back(length);
}

} // namespace

// USER keeps the caller's bytes; GetAttributeEx answers their size.
CONFORMANCE_CASE(attributes, user_keeps_the_callers_data) {
  const DWORD stream = conformance::PushedStream(100);
  const uint64_t mine = 0x0123456789ABCDEFull;
  const int set = ErrorOf(!BASS_ChannelSetAttributeEx(stream, BASS_ATTRIB_USER,
                                                      const_cast<uint64_t*>(&mine), sizeof mine));
  uint64_t back = 0;
  const DWORD size = BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_USER, &back, sizeof back);
  c.Check(set == 0 && size == sizeof mine && back == mine, "set (error %d); read %u bytes, %s", set,
          size, back == mine ? "the same" : "other");
  BASS_StreamFree(stream);
}

// CPU and BITRATE are read, never set; an MP3 of 128 kbit/s says so.
CONFORMANCE_CASE(attributes, cpu_and_bitrate_are_read_only) {
  const std::string path = conformance::Fixture(conformance::kTaggedMp3);
  if (path.empty()) return;
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  float cpu = -1, bitrate = 0;
  const int cpuError = ErrorOf(!BASS_ChannelGetAttribute(stream, BASS_ATTRIB_CPU, &cpu));
  const int rateError = ErrorOf(!BASS_ChannelGetAttribute(stream, BASS_ATTRIB_BITRATE, &bitrate));
  c.Check(cpuError == 0 && cpu >= 0, "CPU %.2f %% (error %d)", cpu, cpuError);
  c.Check(rateError == 0 && std::fabs(bitrate - 128) < 1, "BITRATE %.1f kbit/s (error %d)", bitrate,
          rateError);
  const bool setCpu = BASS_ChannelSetAttribute(stream, BASS_ATTRIB_CPU, 5);
  const bool setRate = BASS_ChannelSetAttribute(stream, BASS_ATTRIB_BITRATE, 5);
  c.Check(!setCpu && !setRate, "setting them: %s, %s", setCpu ? "taken" : "refused",
          setRate ? "taken" : "refused");
  BASS_StreamFree(stream);
}

// A playing channel buffers ahead of what is heard, by BUFFER's time at
// most; with NOBUFFER, not at all. On the suite's own device.
CONFORMANCE_CASE(attributes, buffer_and_nobuffer_bound_what_is_held) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const struct {
    const char* name;
    DWORD attrib;
    float value;
  } tries[] = {{"BUFFER 0.05 s", BASS_ATTRIB_BUFFER, 0.05f}, {"NOBUFFER", BASS_ATTRIB_NOBUFFER, 1}};
  for (const auto& t : tries) {
    int phase = 0;
    const HSTREAM stream = BASS_StreamCreate(44100, 2, 0, conformance::SawProc, &phase);
    const int set = ErrorOf(!BASS_ChannelSetAttribute(stream, t.attrib, t.value));
    BASS_ChannelPlay(stream, FALSE);
    const timespec pause{0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const DWORD held = BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE);
    const DWORD most = t.attrib == BASS_ATTRIB_NOBUFFER ? 0 : 44100 * 4 / 20;
    c.Check(set == 0 && held != DWORD(-1) && held <= most,
            "%s (error %d): %d bytes held, %u at most", t.name, set, int(held), most);
    BASS_StreamFree(stream);
  }
}

// GRANULE: the DSP gets its data in whole granules; TAIL: a decoding
// channel goes on for the tail's time past its end.
CONFORMANCE_CASE(attributes, granule_and_tail_shape_the_decoding) {
  const DWORD stream = conformance::PushedStream(4000, 2, 0.5f, true);
  std::vector<DWORD> lengths;
  BASS_ChannelSetDSP(stream, RecordLength, &lengths, 0);
  const int set = ErrorOf(!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_GRANULE, 1000));
  conformance::Decoded(stream, 3300);
  bool whole = !lengths.empty();
  std::string seen;
  for (DWORD length : lengths) {
    whole = whole && length % (1000 * 8) == 0;
    seen += (seen.empty() ? "" : ", ") + std::to_string(length / 8);
  }
  c.Check(set == 0 && whole, "GRANULE 1000 (error %d): the DSP got %s frames", set, seen.c_str());
  BASS_StreamFree(stream);

  const DWORD tailed = conformance::PushedStream(1000, 2, 0.5f);
  const int tail = ErrorOf(!BASS_ChannelSetAttribute(tailed, BASS_ATTRIB_TAIL, 0.1f));
  const size_t frames = conformance::Decoded(tailed, 10000).size() / 2;
  c.Check(tail == 0 && frames == 1000 + conformance::Frames(100),
          "TAIL 0.1 s (error %d): %zu frames of 1000 decoded", tail, frames);
  BASS_StreamFree(tailed);
}

// PUSH_LIMIT is taken; what StreamPutData does beyond it is left open (the
// host queues it all).
CONFORMANCE_CASE(attributes, push_limit_bounds_the_queue) {
  const DWORD stream = BASS_StreamCreate(
      conformance::kCaseRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  const int set = ErrorOf(!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PUSH_LIMIT, 4000));
  std::vector<float> data(2000, 0.5f); // 8000 bytes
  const DWORD queued = BASS_StreamPutData(stream, data.data(), 8000);
  const int error = ErrorOf(queued == DWORD(-1));
  c.Check(set == 0, "PUSH_LIMIT 4000 (error %d)", set);
  c.Note("StreamPutData of 8000 bytes beyond it (queued, error)", "8000, 0", "%d, %d", int(queued),
         error);
  BASS_StreamFree(stream);
}

// SRC and NORAMP take their values and read them back.
CONFORMANCE_CASE(attributes, src_and_noramp_are_kept) {
  const DWORD stream = conformance::PushedStream(100);
  for (auto [name, attrib, value] :
       {std::tuple{"SRC", BASS_ATTRIB_SRC, 3.0f}, std::tuple{"NORAMP", BASS_ATTRIB_NORAMP, 1.0f}}) {
    const int set = ErrorOf(!BASS_ChannelSetAttribute(stream, attrib, value));
    float back = -1;
    BASS_ChannelGetAttribute(stream, attrib, &back);
    c.Check(set == 0 && back == value, "%s %.0f (error %d): read %.0f", name, value, set, back);
  }
  BASS_StreamFree(stream);
}
