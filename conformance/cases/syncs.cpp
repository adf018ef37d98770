// Every sync type and flag: when each fires, with what data, in what order.
// The THREAD flag is the network's topic.
#include <string>

#include "cases/decoding.h"
#include "fixture_files.h"
#include "fixtures.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;
using conformance::SyncLog;
using conformance::SyncTag;

// Two channels of four bytes. Sync positions are given in bytes, so a frame number is multiplied
// by this.
constexpr QWORD kFrameBytes = 8; // float stereo

CONFORMANCE_CASE(syncs, pos_and_end_syncs_fire_in_order_at_their_frames) {
  const DWORD stream = conformance::PushedStream(4000);
  SyncLog log;
  SyncTag late{&log, 3000}, early{&log, 1000}, end{&log, 0};
  BASS_ChannelSetSync(stream, BASS_SYNC_POS, 3000 * kFrameBytes, conformance::LogSync, &late);
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, conformance::LogSync, &end);
  BASS_ChannelSetSync(stream, BASS_SYNC_POS, 1000 * kFrameBytes, conformance::LogSync, &early);
  const size_t got = conformance::Decoded(stream, 5000).size() / 2;
  const bool ok = log.calls.size() == 3 && log.calls[0].tag == 1000 && log.calls[1].tag == 3000 &&
                  log.calls[2].tag == 0;
  c.Check(ok && got == 4000, "%zu frames in one read; calls %s", got,
          conformance::Listed(log).c_str());
  if (ok)
    c.Note("the channel's frame when a decoding channel's POS syncs are called", "1000 and 3000",
           "%llu and %llu", static_cast<unsigned long long>(log.calls[0].position / kFrameBytes),
           static_cast<unsigned long long>(log.calls[1].position / kFrameBytes));
  BASS_StreamFree(stream);
}

// Decoded twice over, with a seek back between: the ONETIME sync fires
// once, the others each time; SETPOS at the seek.
CONFORMANCE_CASE(syncs, onetime_fires_once_mixtime_and_setpos_as_they_come) {
  const std::string path = conformance::Fixture(conformance::kInfoWav);
  const DWORD stream =
      BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  SyncLog log;
  // The tags 1 to 4 are also the indexes into counts below, so a new tag needs a larger array.
  SyncTag plain{&log, 1}, once{&log, 2}, mixtime{&log, 3}, setpos{&log, 4};
  BASS_ChannelSetSync(stream, BASS_SYNC_POS, 500 * kFrameBytes, conformance::LogSync, &plain);
  BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_ONETIME, 500 * kFrameBytes,
                      conformance::LogSync, &once);
  BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 500 * kFrameBytes,
                      conformance::LogSync, &mixtime);
  // Set before the seek, which is the one event it should report.
  BASS_ChannelSetSync(stream, BASS_SYNC_SETPOS, 0, conformance::LogSync, &setpos);
  conformance::Decoded(stream, 1000);
  // Goes back before frame 500, so the second read passes the three POS syncs again, and ONETIME
  // must stay silent.
  BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE);
  conformance::Decoded(stream, 1000);
  int counts[5] = {};
  for (const auto& call : log.calls)
    ++counts[call.tag];
  // Two passes and one seek: plain 2, ONETIME 1, MIXTIME 2, SETPOS 1, six calls together.
  c.Check(counts[1] == 2 && counts[2] == 1 && counts[3] == 2 && counts[4] == 1,
          "plain %d, ONETIME %d, MIXTIME %d, SETPOS %d", counts[1], counts[2], counts[3],
          counts[4]);
  BASS_StreamFree(stream);
}

CONFORMANCE_CASE(syncs, attrib_syncs_tell_the_attribute_set) {
  const DWORD stream = conformance::PushedStream(100);
  SyncLog log;
  SyncTag any{&log, 0}, volume{&log, 1};
  // Parameter 0 hears of any attribute; the next sync names VOL and hears of that alone.
  BASS_ChannelSetSync(stream, BASS_SYNC_ATTRIB, 0, conformance::LogSync, &any);
  BASS_ChannelSetSync(stream, BASS_SYNC_ATTRIB, BASS_ATTRIB_VOL, conformance::LogSync, &volume);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.5f);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, 0.5f);
  std::string seen;
  for (const auto& call : log.calls)
    seen += (seen.empty() ? "" : ", ") + std::to_string(call.tag) + ":" + std::to_string(call.data);
  // VOL calls both syncs and PAN only the one for any attribute, which makes three. The order of
  // the two VOL calls is left open; the last call must be tag 0 with PAN.
  const bool ok =
      log.calls.size() == 3 && log.calls[2].tag == 0 && log.calls[2].data == BASS_ATTRIB_PAN;
  c.Check(ok, "calls (sync:attribute) %s", conformance::Listed(log).c_str());
  BASS_StreamFree(stream);
}

CONFORMANCE_CASE(syncs, free_and_stall_syncs) {
  const DWORD stream = conformance::PushedStream(1000, 2, 0.5f, true);
  SyncLog log;
  // These tags and the log have to live until BASS_StreamFree returns, as the FREE sync still uses
  // them.
  SyncTag stall{&log, 1}, freed{&log, 2};
  BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, conformance::LogSync, &stall);
  BASS_ChannelSetSync(stream, BASS_SYNC_FREE, 0, conformance::LogSync, &freed);
  // Asks for 2000 frames where 1000 were pushed, so the stream runs dry and STALL comes with data
  // 0.
  conformance::Decoded(stream, 2000);
  std::vector<float> more(2000, 0.5f);
  // 2000 floats are 1000 stereo frames, 8000 bytes; with data there again, the next read brings
  // STALL with data 1.
  BASS_StreamPutData(stream, more.data(), static_cast<DWORD>(more.size() * 4));
  conformance::Decoded(stream, 500);
  // Freed before the check, since the FREE call is the third one expected.
  BASS_StreamFree(stream);
  const bool ok = log.calls.size() == 3 && log.calls[0].tag == 1 && log.calls[0].data == 0 &&
                  log.calls[1].tag == 1 && log.calls[1].data == 1 && log.calls[2].tag == 2;
  // 9 is shown for a call that never came, as STALL's data is 0 or 1.
  c.Check(ok, "%zu calls: STALL %u, then %u, then FREE", log.calls.size(),
          log.calls.size() > 0 ? log.calls[0].data : 9,
          log.calls.size() > 1 ? log.calls[1].data : 9);
}

// A chained Ogg file: one OGG_CHANGE, where the second bitstream begins.
CONFORMANCE_CASE(syncs, ogg_change_fires_at_the_next_bitstream) {
  const std::string path = conformance::Fixture(conformance::kChainedOgg);
  const DWORD stream =
      BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  SyncLog log;
  SyncTag change{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, conformance::LogSync, &change);
  // Reads in small steps up to the end: the step sets how far past the link the sync may be
  // logged.
  while (!conformance::Decoded(stream, 512, 1).empty()) {
  }
  // The first link's length in bytes, one float a sample, as the file is read as mono.
  const QWORD boundary = QWORD(conformance::kOggLinkSamples[0]) * sizeof(float);
  // The call may come at the link or up to one read of 512 samples later, 2048 bytes.
  const bool ok = log.calls.size() == 1 && log.calls[0].position >= boundary &&
                  log.calls[0].position <= boundary + 512 * sizeof(float);
  c.Check(stream != 0 && ok, "%zu calls, at byte %llu (the link at %llu)", log.calls.size(),
          log.calls.empty() ? 0ull : static_cast<unsigned long long>(log.calls[0].position),
          static_cast<unsigned long long>(boundary));
  BASS_StreamFree(stream);
}

// A played channel hears of a new output rate, the suite's own device
// re-initialised at another rate.
CONFORMANCE_CASE(syncs, dev_format_fires_at_a_new_output_rate) {
  conformance::OwnDevice device(c, 44100);
  if (!device.Ready()) return;
  const DWORD stream =
      BASS_StreamCreate(conformance::kCaseRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  BASS_ChannelPlay(stream, FALSE);
  SyncLog log;
  SyncTag format{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_DEV_FORMAT, 0, conformance::LogSync, &format);
  const int same = ErrorOf(!BASS_Init(0, 44100, BASS_DEVICE_REINIT, nullptr, nullptr));
  const size_t unchanged = log.calls.size();
  const int changed = ErrorOf(!BASS_Init(0, 48000, BASS_DEVICE_REINIT, nullptr, nullptr));
  const size_t once = log.calls.size();
  BASS_INFO info{};
  BASS_GetInfo(&info);
  if (changed != 0 || info.freq != 48000) {
    BASS_StreamFree(stream);
    c.Skip("BASS's no-sound device takes no other rate");
    return;
  }
  const int back = ErrorOf(!BASS_Init(0, 44100, BASS_DEVICE_REINIT, nullptr, nullptr));
  c.Check(same == 0 && back == 0, "REINIT: errors %d, %d, %d", same, changed, back);
  c.Note("DEV_FORMAT calls once each REINIT returns: at the same rate, at 48000 Hz, back",
         "0, 1, 2", "%zu, %zu, %zu", unchanged, once, log.calls.size());
  BASS_StreamFree(stream);
}

CONFORMANCE_CASE(syncs, every_type_is_taken_and_unknown_ones_refused) {
  const DWORD stream = conformance::PushedStream(100);
  SyncLog log;
  SyncTag tag{&log, 0};
  const DWORD taken[] = {BASS_SYNC_POS,    BASS_SYNC_END,      BASS_SYNC_META,
                         BASS_SYNC_SLIDE,  BASS_SYNC_STALL,    BASS_SYNC_DOWNLOAD,
                         BASS_SYNC_FREE,   BASS_SYNC_SETPOS,   BASS_SYNC_OGG_CHANGE,
                         BASS_SYNC_ATTRIB, BASS_SYNC_DEV_FAIL, BASS_SYNC_DEV_FORMAT};
  size_t handles = 0;
  for (DWORD type : taken) {
    const HSYNC sync = BASS_ChannelSetSync(stream, type, 0, conformance::LogSync, &tag);
    if (sync != 0)
      ++handles;
    else
      c.Check(false, "type %u: error %d", type, BASS_ErrorGetCode());
  }
  c.Check(handles == std::size(taken), "%zu of %zu types taken on a stream", handles,
          std::size(taken));
  const DWORD refused[] = {BASS_SYNC_MUSICPOS, BASS_SYNC_MUSICINST, BASS_SYNC_MUSICFX, 9, 16};
  std::string errors;
  for (DWORD type : refused) {
    const int error =
        ErrorOf(BASS_ChannelSetSync(stream, type, 0, conformance::LogSync, &tag) == 0);
    errors += (errors.empty() ? "" : ", ") + std::to_string(error);
  }
  c.Note("the errors of the music syncs on a stream and of types 9 and 16", "19, 19, 19, 19, 19",
         "%s", errors.c_str());
  const int noProc = ErrorOf(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, nullptr, nullptr) == 0);
  c.Note("the error of a sync without a procedure", "20", "%d", noProc);
  BASS_StreamFree(stream);
}

} // namespace
