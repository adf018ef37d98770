// Music syncs and positions beyond the order and row ones the host's own
// tests settle: POS syncs at a byte, MUSICINST at each note of an
// instrument, MUSICFX at each sync effect (E8x in a MOD).
#include <string>

#include "cases/decoding.h"
#include "module.h"
#include "suite.h"

namespace {

using conformance::Case;

// The tree's tiny module, with the sync effect E81 at order 0 row 4 and E83
// at order 1 row 2, on its third channel.
const std::string& SyncModule() {
  static const std::string module = [] {
    std::string s = TestModule();
    module_detail::Cell(s, 0, 4, 2, 0, 0, 0xE, 0x81);
    module_detail::Cell(s, 1, 2, 2, 0, 0, 0xE, 0x83);
    return s;
  }();
  return module;
}

DWORD LoadSyncModule() {
  const std::string& module = SyncModule();
  return BASS_MusicLoad(TRUE, module.data(), 0, static_cast<DWORD>(module.size()),
                        BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT, conformance::kCaseRate);
}

// Float stereo bytes from the start to a row (rows from the start).
QWORD RowByte(int rows) {
  return static_cast<QWORD>(rows * kModuleRowSeconds * conformance::kCaseRate + 0.5) * 8;
}

void DecodeAll(DWORD music) {
  while (!conformance::Decoded(music, 512).empty()) {
  }
}

// Each call's channel position, from where it should be to within a block.
bool Near(QWORD position, QWORD wanted) {
  return position >= wanted && position <= wanted + 512 * 8 + 64 * 8;
}

CONFORMANCE_CASE(music, a_pos_sync_fires_at_its_byte) {
  const DWORD music = LoadSyncModule();
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 0};
  const QWORD at = conformance::kCaseRate * 8; // one second in
  BASS_ChannelSetSync(music, BASS_SYNC_POS, at, conformance::LogSync, &tag);
  DecodeAll(music);
  c.Check(log.calls.size() == 1 && log.calls[0].position == at, "%zu calls, at byte %llu",
          log.calls.size(),
          log.calls.empty() ? 0ull : static_cast<unsigned long long>(log.calls[0].position));
  BASS_MusicFree(music);
}

// The tune's instrument 1 plays C, G and C again; instrument 2 E and the
// C an octave up. Notes count semitones, so their steps are known.
CONFORMANCE_CASE(music, musicinst_syncs_tell_each_note_of_their_instrument) {
  const DWORD music = LoadSyncModule();
  conformance::SyncLog log;
  conformance::SyncTag first{&log, 1}, any{&log, 0};
  BASS_ChannelSetSync(music, BASS_SYNC_MUSICINST, 1 | 0xFFFF0000u, conformance::LogSync, &first);
  BASS_ChannelSetSync(music, BASS_SYNC_MUSICINST, 0 | 0xFFFF0000u, conformance::LogSync, &any);
  DecodeAll(music);
  std::vector<DWORD> notes;
  int all = 0;
  bool full = true;
  for (const auto& call : log.calls) {
    if (call.tag == 0) {
      ++all;
      continue;
    }
    notes.push_back(call.data & 0xFFFF);
    full = full && call.data >> 16 == 64;
  }
  const bool steps = notes.size() == 3 && notes[1] == notes[0] + 7 && notes[2] == notes[0];
  c.Check(steps, "instrument 1: %zu notes, %d then %d then %d", notes.size(),
          notes.size() > 0 ? int(notes[0]) : -1, notes.size() > 1 ? int(notes[1]) : -1,
          notes.size() > 2 ? int(notes[2]) : -1);
  c.Note("the number of the MOD period 428, and a note's volume without a volume column", "60, 64",
         "%d, %s", notes.empty() ? -1 : int(notes[0]), full ? "64" : "other");
  c.Check(all == 5, "any instrument: %d notes", all);
  BASS_MusicFree(music);
  // One note of one instrument: the E of instrument 2.
  const DWORD again = LoadSyncModule();
  conformance::SyncLog one;
  conformance::SyncTag e{&one, 2};
  const DWORD note = notes.empty() ? 0 : notes[0] + 4;
  BASS_ChannelSetSync(again, BASS_SYNC_MUSICINST, 2 | note << 16, conformance::LogSync, &e);
  DecodeAll(again);
  c.Check(one.calls.size() == 1 && Near(one.calls[0].position, 0), "instrument 2's E: %zu calls",
          one.calls.size());
  BASS_MusicFree(again);
}

CONFORMANCE_CASE(music, musicfx_syncs_pass_the_position_or_the_value) {
  const DWORD music = LoadSyncModule();
  conformance::SyncLog log;
  conformance::SyncTag position{&log, 0}, value{&log, 1};
  BASS_ChannelSetSync(music, BASS_SYNC_MUSICFX, 0, conformance::LogSync, &position);
  BASS_ChannelSetSync(music, BASS_SYNC_MUSICFX, 1, conformance::LogSync, &value);
  DecodeAll(music);
  const struct {
    int tag;
    DWORD data;
    int rows;
  } wanted[] = {
      {0, 0 | 4 << 16, 4}, {1, 1, 4}, {0, 1 | 2 << 16, kModuleRows + 2}, {1, 3, kModuleRows + 2}};
  bool ok = log.calls.size() == std::size(wanted);
  for (size_t i = 0; ok && i < log.calls.size(); ++i)
    ok = log.calls[i].tag == wanted[i].tag && log.calls[i].data == wanted[i].data &&
         Near(log.calls[i].position, RowByte(wanted[i].rows));
  c.Check(ok, "%zu calls (%s)", log.calls.size(), conformance::Listed(log).c_str());
  BASS_MusicFree(music);
}

} // namespace

namespace {

// The order and row a music is at, from GetPosition(MUSIC_ORDER).
struct OrderRow {
  int order, row;
};
OrderRow At(DWORD music) {
  const QWORD at = BASS_ChannelGetPosition(music, BASS_POS_MUSIC_ORDER);
  return {static_cast<int>(at & 0xFFFF), static_cast<int>((at >> 16) & 0xFFFF)};
}

} // namespace

// POS_MUSIC_ORDER moves to an order's row and answers where the music is;
// a MUSICPOS sync fires where its order and row begin.
CONFORMANCE_CASE(music, orders_rows_and_musicpos) {
  const DWORD music = LoadSyncModule();
  const BOOL moved = BASS_ChannelSetPosition(music, 1 | 4 << 16, BASS_POS_MUSIC_ORDER);
  const OrderRow there = At(music);
  c.Check(moved && there.order == 1 && there.row == 4, "SetPosition(order 1, row 4): %d, at %d, %d",
          moved, there.order, there.row);
  BASS_MusicFree(music);
  const DWORD again = LoadSyncModule();
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 1};
  BASS_ChannelSetSync(again, BASS_SYNC_MUSICPOS, 1 | 2 << 16, conformance::LogSync, &tag);
  DecodeAll(again);
  c.Check(log.calls.size() == 1 && Near(log.calls[0].position, RowByte(kModuleRows + 2)),
          "MUSICPOS at order 1, row 2: %zu calls, at byte %llu (the row at %llu)", log.calls.size(),
          log.calls.empty() ? 0ull : static_cast<unsigned long long>(log.calls[0].position),
          static_cast<unsigned long long>(RowByte(kModuleRows + 2)));
  BASS_MusicFree(again);
}

// The music attributes by what they do: the global volume at 0 is silence,
// twice the BPM plays twice the rows; AMPLIFY is kept.
CONFORMANCE_CASE(music, attributes_by_what_they_do) {
  const DWORD quiet = LoadSyncModule();
  const int set =
      conformance::ErrorOf(!BASS_ChannelSetAttribute(quiet, BASS_ATTRIB_MUSIC_VOL_GLOBAL, 0));
  const float peak = conformance::Peak(conformance::Decoded(quiet, conformance::Frames(500)));
  c.Check(set == 0 && peak == 0, "VOL_GLOBAL 0 (error %d): peak %.3f", set, peak);
  BASS_MusicFree(quiet);
  int rows[2] = {};
  for (int fast = 0; fast < 2; ++fast) {
    const DWORD music = LoadSyncModule();
    float bpm = 0;
    BASS_ChannelGetAttribute(music, BASS_ATTRIB_MUSIC_BPM, &bpm);
    if (fast) BASS_ChannelSetAttribute(music, BASS_ATTRIB_MUSIC_BPM, 2 * bpm);
    conformance::Decoded(music,
                         static_cast<size_t>(6 * kModuleRowSeconds * conformance::kCaseRate));
    const OrderRow at = At(music);
    rows[fast] = at.order * kModuleRows + at.row;
    BASS_MusicFree(music);
  }
  c.Check(rows[0] >= 5 && rows[0] <= 7 && rows[1] >= 11 && rows[1] <= 13,
          "after 6 rows' time: row %d, at twice the BPM row %d", rows[0], rows[1]);
  const DWORD music = LoadSyncModule();
  BASS_ChannelSetAttribute(music, BASS_ATTRIB_MUSIC_AMPLIFY, 25);
  float amplify = 0;
  BASS_ChannelGetAttribute(music, BASS_ATTRIB_MUSIC_AMPLIFY, &amplify);
  c.Check(amplify == 25, "AMPLIFY 25: read %.0f", amplify);
  const char* message = BASS_ChannelGetTags(music, BASS_TAG_MUSIC_MESSAGE);
  c.Note("the MESSAGE tag of a MOD, which has no message", "null", "%s",
         message == nullptr ? "null" : message);
  BASS_MusicFree(music);
}

// The interpolation flags render the same tune differently: none, linear
// (without either flag) and sinc; CALCLEN makes the length in bytes known.
CONFORMANCE_CASE(music, interpolation_flags_and_calclen) {
  const std::string& module = SyncModule();
  auto render = [&](DWORD flags) {
    const DWORD music =
        BASS_MusicLoad(TRUE, module.data(), 0, static_cast<DWORD>(module.size()),
                       BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT | flags, conformance::kCaseRate);
    std::vector<float> data = conformance::Decoded(music, conformance::Frames(300));
    BASS_MusicFree(music);
    return data;
  };
  const std::vector<float> linear = render(0), none = render(BASS_MUSIC_NONINTER),
                           sinc = render(BASS_MUSIC_SINCINTER);
  c.Check(!linear.empty() && linear.size() == none.size() && linear.size() == sinc.size() &&
              linear != none && linear != sinc && none != sinc,
          "300 ms rendered three ways: %s",
          linear != none && linear != sinc && none != sinc ? "three different renderings"
                                                           : "some alike");
  const DWORD plain = BASS_MusicLoad(TRUE, module.data(), 0, static_cast<DWORD>(module.size()),
                                     BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT, conformance::kCaseRate);
  const DWORD scanned = BASS_MusicLoad(TRUE, module.data(), 0, static_cast<DWORD>(module.size()),
                                       BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT | BASS_MUSIC_CALCLEN,
                                       conformance::kCaseRate);
  const QWORD length = BASS_ChannelGetLength(scanned, BASS_POS_BYTE);
  const QWORD wanted = RowByte(kModuleOrders * kModuleRows);
  c.Check(length != QWORD(-1) && length + 64 * 8 >= wanted && length <= wanted + 64 * 8,
          "CALCLEN: %lld bytes (%llu for %d rows)", static_cast<long long>(length),
          static_cast<unsigned long long>(wanted), kModuleOrders * kModuleRows);
  const QWORD unscanned = BASS_ChannelGetLength(plain, BASS_POS_BYTE);
  c.Note("the length in bytes without CALCLEN (error)", "-1 (37)", "%lld (%d)",
         static_cast<long long>(unscanned), unscanned == QWORD(-1) ? BASS_ErrorGetCode() : 0);
  BASS_MusicFree(plain);
  BASS_MusicFree(scanned);
}
