// Streams of StreamCreate's special procedures.
#include <cstring>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "suite.h"

namespace {

void Double(HDSP, DWORD, void* buffer, DWORD length, void*) {
  float* data = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i)
    data[i] *= 2;
}

void Count(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }

} // namespace

// A dummy stream has no data of its own: what ChannelGetData is given goes
// through its DSP, its effects and past its syncs.
CONFORMANCE_CASE(streams, dummy_runs_dsp_fx_and_syncs_on_given_data) {
  const HSTREAM dummy = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                          STREAMPROC_DUMMY, nullptr);
  c.Check(dummy != 0, "dummy stream made (error %d)", BASS_ErrorGetCode());
  if (dummy == 0) return;
  BASS_ChannelSetDSP(dummy, Double, nullptr, 0);
  const HFX fx = BASS_ChannelSetFX(dummy, BASS_FX_VOLUME, 0);
  BASS_FX_VOLUME_PARAM half = {0.5f, 0.5f, 0, 0};
  BASS_FXSetParameters(fx, &half);
  int passed = 0;
  BASS_ChannelSetSync(dummy, BASS_SYNC_POS, 1024 * 8, Count, &passed);
  float data[2 * 512];
  int wrong = 0;
  for (int round = 0; round < 3; ++round) {
    for (float& v : data)
      v = 0.25f;
    const DWORD got = BASS_ChannelGetData(dummy, data, sizeof data);
    if (got != sizeof data) ++wrong;
    for (float v : data)
      if (v < 0.2499f || v > 0.2501f) ++wrong;
  }
  c.Check(wrong == 0, "0.25 doubled by the DSP and halved by the volume effect: %s",
          wrong == 0 ? "0.25 back, 3 times" : "other values");
  const QWORD at = BASS_ChannelGetPosition(dummy, BASS_POS_BYTE);
  c.Check(at == 3 * sizeof data, "position %lld bytes", static_cast<long long>(at));
  c.Check(passed == 1, "the sync at frame 1024 fired %d times", passed);
  const DWORD put = BASS_StreamPutData(dummy, data, sizeof data);
  const int error = BASS_ErrorGetCode();
  c.Check(put == DWORD(-1) && error == BASS_ERROR_NOTAVAIL, "StreamPutData = %d, error %d",
          int(put), error);
  BASS_StreamFree(dummy);
}

// A dummy stream decodes only.
CONFORMANCE_CASE(streams, dummy_without_decode_is_notavail) {
  const HSTREAM dummy = BASS_StreamCreate(44100, 2, 0, STREAMPROC_DUMMY, nullptr);
  const int error = BASS_ErrorGetCode();
  c.Check(dummy == 0 && error == BASS_ERROR_NOTAVAIL,
          "StreamCreate(DUMMY, playable) = %u, error %d", dummy, error);
  if (dummy != 0) BASS_StreamFree(dummy);
}

// A device stream is in the format of the device's mix, whatever it is
// asked for; the one of the 3D mix needs a device with 3D.
CONFORMANCE_CASE(streams, device_streams) {
  BASS_INFO device{};
  BASS_GetInfo(&device);
  const HSTREAM stream = BASS_StreamCreate(22050, 1, 0, STREAMPROC_DEVICE, nullptr);
  c.Check(stream != 0, "StreamCreate(DEVICE) = %s, error %d", stream ? "a stream" : "0",
          BASS_ErrorGetCode());
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(stream, &info);
  c.Check(info.ctype == BASS_CTYPE_STREAM_DEVICE && info.freq == device.freq && info.chans == 2,
          "type 0x%x, %u Hz (the device's %u), %u channels", info.ctype, info.freq, device.freq,
          info.chans);
  c.Note("a device stream's samples", "floats", "%s",
         (info.flags & BASS_SAMPLE_FLOAT) != 0 ? "floats" : "16 bits");
  char bytes[8] = {};
  const DWORD put = BASS_StreamPutData(stream, bytes, sizeof bytes);
  c.Check(put == DWORD(-1) && BASS_ErrorGetCode() == BASS_ERROR_NOTAVAIL,
          "StreamPutData = %d, error %d", int(put), BASS_ErrorGetCode());
  BASS_StreamFree(stream);
  // Sonarch starts BASS without 3D; a mod may have asked for it since.
  const bool has3d = (device.initflags & BASS_DEVICE_3D) != 0;
  const HSTREAM of3d = BASS_StreamCreate(0, 0, 0, STREAMPROC_DEVICE_3D, nullptr);
  const int error = BASS_ErrorGetCode();
  c.Check(has3d ? of3d != 0 : of3d == 0 && error == BASS_ERROR_NO3D,
          "StreamCreate(DEVICE_3D) %s 3D = %u, error %d", has3d ? "with" : "without", of3d, error);
  if (of3d != 0) BASS_StreamFree(of3d);
}

// StreamCreateFile from memory: the same stream as from the file, of the
// length given; with an offset and a length, only that part of a file is
// read.
CONFORMANCE_CASE(streams, from_memory_and_a_part_of_a_file) {
  const std::string wav = conformance::InfoWav();
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  if (path.empty()) return;
  const HSTREAM file = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  const HSTREAM memory = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), BASS_STREAM_DECODE);
  // Within a larger block of memory, its length given.
  const std::string padded = std::string(100, 'x') + wav + std::string(4000, 'y');
  const HSTREAM part =
      BASS_StreamCreateFile(TRUE, padded.data() + 100, 0, wav.size(), BASS_STREAM_DECODE);
  const QWORD length = BASS_ChannelGetLength(file, BASS_POS_BYTE);
  char a[4096], b[4096], d[4096];
  BASS_ChannelGetData(file, a, sizeof a);
  BASS_ChannelGetData(memory, b, sizeof b);
  BASS_ChannelGetData(part, d, sizeof d);
  c.Check(memory != 0 && BASS_ChannelGetLength(memory, BASS_POS_BYTE) == length &&
              std::memcmp(a, b, sizeof a) == 0,
          "from memory (error %d): the file's length and data", memory ? 0 : BASS_ErrorGetCode());
  c.Check(part != 0 && BASS_ChannelGetLength(part, BASS_POS_BYTE) == length &&
              std::memcmp(a, d, sizeof a) == 0,
          "from within a larger block of memory: the same");
  for (HSTREAM s : {file, memory, part})
    BASS_StreamFree(s);

  // The MP3 file's frames alone: neither ID3 tag is in the part read.
  const std::string mp3 = conformance::Fixture(conformance::kTaggedMp3);
  if (mp3.empty()) return;
  const HSTREAM frames = BASS_StreamCreateFile(FALSE, mp3.c_str(), conformance::kId3v2Bytes,
                                               40 * 417, BASS_STREAM_DECODE);
  c.Check(frames != 0, "the MP3's frames alone (error %d)", frames ? 0 : BASS_ErrorGetCode());
  c.Check(BASS_StreamGetFilePosition(frames, BASS_FILEPOS_SIZE) == 40 * 417, "SIZE %lld",
          static_cast<long long>(BASS_StreamGetFilePosition(frames, BASS_FILEPOS_SIZE)));
  const char* v1 = BASS_ChannelGetTags(frames, BASS_TAG_ID3);
  const char* v2 = BASS_ChannelGetTags(frames, BASS_TAG_ID3V2);
  c.Check(v1 == nullptr && v2 == nullptr, "ID3 %s, ID3V2 %s", v1 ? "found" : "none",
          v2 ? "found" : "none");
  BASS_StreamFree(frames);
}
