// What each function answers when it fails: handles and BOOLs 0, DWORDs and
// QWORDs all ones, texts and pointers null; with error 5 for a handle that
// is not (or no longer) one.
#include <cstdint>
#include <functional>

#include "suite.h"

namespace {

// Never asked for data here: it only lets a stream be made, so that there is a handle to free.
DWORD Silence(HSTREAM, void*, DWORD length, void*) { return length; }

// Does nothing, but is a real function, so that ChannelSetSync has only the handle to refuse and
// not a null callback.
void NoSync(HSYNC, DWORD, DWORD, void*) {}

// The same for ChannelSetDSP.
void NoDsp(HDSP, DWORD, void*, DWORD, void*) {}

// A handle that was a stream and has been freed.
DWORD FreedStream() {
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Silence, nullptr);
  BASS_StreamFree(stream);
  // Only the number is left of the stream. The cases create nothing else before using it, so no
  // new object of theirs can take it over.
  return stream;
}

// Brings BOOL, DWORD, QWORD and bool answers to one type, so that a single table can hold them.
// Unsigned answers are widened with zeros: a DWORD of all ones becomes 0xFFFFFFFF, not 64 ones.
template <typename T> uint64_t U(T answer) { return static_cast<uint64_t>(answer); }

// Two constants because of that widening: a DWORD failure matches kDword only, and a QWORD failure
// kQword only.
constexpr uint64_t kDword = 0xFFFFFFFFu, kQword = ~uint64_t(0);

} // namespace

CONFORMANCE_CASE(failure_values, each_function_on_a_freed_handle) {
  const DWORD h = FreedStream();
  float f = 0;
  char bytes[64];
  BASS_CHANNELINFO info;
  BASS_SAMPLE sample;
  HCHANNEL channels[4];
  const struct {
    const char* call;
    uint64_t answer, expected;
  } rows[] = {
      {"ChannelPlay", U(BASS_ChannelPlay(h, FALSE)), 0},
      {"ChannelPause", U(BASS_ChannelPause(h)), 0},
      {"ChannelStop", U(BASS_ChannelStop(h)), 0},
      {"ChannelFree", U(BASS_ChannelFree(h)), 0},
      {"StreamFree", U(BASS_StreamFree(h)), 0},
      {"ChannelUpdate", U(BASS_ChannelUpdate(h, 0)), 0},
      {"ChannelLock", U(BASS_ChannelLock(h, TRUE)), 0},
      {"ChannelFlags", U(BASS_ChannelFlags(h, 0, 0)), kDword},
      {"ChannelGetInfo", U(BASS_ChannelGetInfo(h, &info)), 0},
      {"ChannelGetLength", U(BASS_ChannelGetLength(h, BASS_POS_BYTE)), kQword},
      {"ChannelGetPosition", U(BASS_ChannelGetPosition(h, BASS_POS_BYTE)), kQword},
      {"ChannelSetPosition", U(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE)), 0},
      {"ChannelSeconds2Bytes", U(BASS_ChannelSeconds2Bytes(h, 1)), kQword},
      {"ChannelGetLevel", U(BASS_ChannelGetLevel(h)), kDword},
      {"ChannelGetLevelEx", U(BASS_ChannelGetLevelEx(h, &f, 0.02f, BASS_LEVEL_MONO)), 0},
      {"ChannelGetData", U(BASS_ChannelGetData(h, bytes, sizeof bytes)), kDword},
      {"ChannelGetDevice", U(BASS_ChannelGetDevice(h)), kDword},
      {"ChannelSetDevice", U(BASS_ChannelSetDevice(h, 1)), 0},
      {"ChannelSetAttribute", U(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1)), 0},
      {"ChannelGetAttribute", U(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &f)), 0},
      {"ChannelSetAttributeEx", U(BASS_ChannelSetAttributeEx(h, BASS_ATTRIB_USER, bytes, 4)), 0},
      {"ChannelSlideAttribute", U(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0, 10)), 0},
      {"ChannelIsSliding", U(BASS_ChannelIsSliding(h, 0)), 0},
      {"ChannelSetSync", U(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, NoSync, nullptr)), 0},
      {"ChannelRemoveSync", U(BASS_ChannelRemoveSync(h, 1)), 0},
      {"ChannelSetDSP", U(BASS_ChannelSetDSP(h, NoDsp, nullptr, 0)), 0},
      {"ChannelRemoveDSP", U(BASS_ChannelRemoveDSP(h, 1)), 0},
      {"ChannelSetFX", U(BASS_ChannelSetFX(h, BASS_FX_DX8_ECHO, 0)), 0},
      {"ChannelRemoveFX", U(BASS_ChannelRemoveFX(h, 1)), 0},
      {"ChannelSetLink", U(BASS_ChannelSetLink(h, h)), 0},
      {"ChannelRemoveLink", U(BASS_ChannelRemoveLink(h, h)), 0},
      {"ChannelGetTags", U(BASS_ChannelGetTags(h, BASS_TAG_OGG) != nullptr), 0},
      {"StreamPutData", U(BASS_StreamPutData(h, bytes, 4)), kDword},
      {"StreamPutFileData", U(BASS_StreamPutFileData(h, bytes, 4)), kDword},
      {"StreamGetFilePosition", U(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT)), kQword},
      {"SampleFree", U(BASS_SampleFree(h)), 0},
      {"SampleGetInfo", U(BASS_SampleGetInfo(h, &sample)), 0},
      {"SampleGetChannel", U(BASS_SampleGetChannel(h, 0)), 0},
      {"SampleGetChannels", U(BASS_SampleGetChannels(h, channels)), kDword},
      {"SampleStop", U(BASS_SampleStop(h)), 0},
      {"MusicFree", U(BASS_MusicFree(h)), 0},
      {"FXReset", U(BASS_FXReset(h)), 0},
      {"FXSetPriority", U(BASS_FXSetPriority(h, 1)), 0},
  };
  int right = 0;
  for (const auto& row : rows) {
    if (row.answer == row.expected)
      ++right;
    else
      c.Check(false, "%s answered %llx", row.call, static_cast<unsigned long long>(row.answer));
  }
  c.Check(right == int(sizeof rows / sizeof rows[0]), "%d calls answered their failure value",
          right);
  const double seconds = BASS_ChannelBytes2Seconds(h, 4);
  const int secondsError = BASS_ErrorGetCode();
  c.Note("ChannelBytes2Seconds of a freed handle (error)", "-1 (5)", "%g (%d)", seconds,
         secondsError);
  const DWORD size = BASS_ChannelGetAttributeEx(h, BASS_ATTRIB_USER, nullptr, 0);
  const int sizeError = BASS_ErrorGetCode();
  c.Note("ChannelGetAttributeEx of a freed handle (error)", "0 (5)", "%d (%d)", int(size),
         sizeError);
  const DWORD state = BASS_ChannelIsActive(h);
  c.Note("ChannelIsActive of a freed handle", "0", "%u", state);
}

// Each call alone, so that the error is its own.
CONFORMANCE_CASE(failure_values, each_failure_sets_error_handle) {
  const DWORD h = FreedStream();
  int wrong = 0;
  const char* first = "";
  // To be called right after the call it names, with no other BASS call between them, since it
  // reads the current error code.
  auto expect = [&](const char* call) {
    if (BASS_ErrorGetCode() == BASS_ERROR_HANDLE) return;
    // The count is compared before it goes up, so only the first miss stores its name, while later
    // ones still add to the count.
    if (wrong++ == 0) first = call;
  };
  float f;
  // The answers are dropped, as the case before this one judges them for the same functions.
  BASS_ChannelPlay(h, FALSE);
  expect("ChannelPlay");
  BASS_ChannelGetLength(h, BASS_POS_BYTE);
  expect("ChannelGetLength");
  BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &f);
  expect("ChannelGetAttribute");
  BASS_ChannelSetSync(h, BASS_SYNC_END, 0, NoSync, nullptr);
  expect("ChannelSetSync");
  // The query form, with no buffer, where the table above passes one: a freed handle must be
  // refused on this path too.
  BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE);
  expect("ChannelGetData");
  BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT);
  expect("StreamGetFilePosition");
  BASS_SampleGetChannel(h, 0);
  expect("SampleGetChannel");
  BASS_ChannelSetFX(h, BASS_FX_DX8_ECHO, 0);
  expect("ChannelSetFX");
  BASS_ChannelGetTags(h, BASS_TAG_OGG);
  expect("ChannelGetTags");
  // With two misses, the first in ChannelPlay, this reads "2 calls without error 5, first
  // ChannelPlay"; with none, both trailing texts are empty.
  c.Check(wrong == 0, "%d calls without error 5%s%s", wrong, wrong ? ", first " : "", first);
}

// Calls that take no handle fail as their type does too.
CONFORMANCE_CASE(failure_values, calls_without_a_handle) {
  BASS_DEVICEINFO device;
  const struct {
    const char* call;
    std::function<uint64_t()> answer;
    uint64_t expected;
    int error;
  } rows[] = {
      {"GetDeviceInfo(99)", [&] { return U(BASS_GetDeviceInfo(99, &device)); }, 0,
       BASS_ERROR_DEVICE},
      {"GetConfigPtr(0x7777)", [] { return U(BASS_GetConfigPtr(0x7777) != nullptr); }, 0,
       BASS_ERROR_ILLTYPE},
      {"StreamCreateFile(missing)",
       [] { return U(BASS_StreamCreateFile(FALSE, "/nonexistent/a.wav", 0, 0, 0)); }, 0,
       BASS_ERROR_FILEOPEN},
      {"SampleLoad(missing)",
       [] { return U(BASS_SampleLoad(FALSE, "/nonexistent/a.wav", 0, 0, 1, 0)); }, 0,
       BASS_ERROR_FILEOPEN},
      {"MusicLoad(missing)",
       [] { return U(BASS_MusicLoad(FALSE, "/nonexistent/a.mod", 0, 0, 0, 0)); }, 0,
       BASS_ERROR_FILEOPEN},
      {"StreamCreateURL(no address)",
       [] { return U(BASS_StreamCreateURL("", 0, 0, nullptr, nullptr)); }, 0, BASS_ERROR_ILLPARAM},
  };
  for (const auto& row : rows) {
    const uint64_t answer = row.answer();
    const int error = BASS_ErrorGetCode();
    c.Check(answer == row.expected && error == row.error, "%s = %llx, error %d", row.call,
            static_cast<unsigned long long>(answer), error);
  }
  const BOOL info = BASS_GetInfo(nullptr);
  c.Note("GetInfo(null) (error)", "0 (20)", "%d (%d)", info, info ? 0 : BASS_ErrorGetCode());
}
