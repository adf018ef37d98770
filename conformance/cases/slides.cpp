// Attribute slides: every attribute BASS slides moves from where it is to
// its target over the time given, ending with a SLIDE sync; the others are
// refused. Decoding channels' slides move with the data decoded.
#include <string>

#include "cases/decoding.h"
#include "fixture_files.h"
#include "fixtures.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;

struct Slid {
  const char* name;
  DWORD attrib;
  float to;
  bool music;
};

const Slid kSlid[] = {
    {"FREQ", BASS_ATTRIB_FREQ, 22050, false},
    {"VOL", BASS_ATTRIB_VOL, 0, false},
    {"PAN", BASS_ATTRIB_PAN, 1, false},
    {"EAXMIX", BASS_ATTRIB_EAXMIX, 1, false},
    {"VOLDSP", BASS_ATTRIB_VOLDSP, 0, false},
    {"MUSIC_AMPLIFY", BASS_ATTRIB_MUSIC_AMPLIFY, 0, true},
    {"MUSIC_PANSEP", BASS_ATTRIB_MUSIC_PANSEP, 100, true},
    {"MUSIC_PSCALER", BASS_ATTRIB_MUSIC_PSCALER, 101, true},
    {"MUSIC_BPM", BASS_ATTRIB_MUSIC_BPM, 60, true},
    {"MUSIC_SPEED", BASS_ATTRIB_MUSIC_SPEED, 3, true},
    {"MUSIC_VOL_GLOBAL", BASS_ATTRIB_MUSIC_VOL_GLOBAL, 0, true},
    {"MUSIC_VOL_CHAN", BASS_ATTRIB_MUSIC_VOL_CHAN, 0, true},
    {"MUSIC_VOL_INST", BASS_ATTRIB_MUSIC_VOL_INST, 0, true},
};

// A decoding channel of a second or more: a constant stream, or the tiny
// module.
DWORD Channel(bool music) {
  if (!music) return conformance::PushedStream(conformance::kCaseRate, 2, 0.5f);
  const std::string path = conformance::Fixture(conformance::kTinyModule);
  return BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT, 0);
}

void Free(DWORD channel, bool music) {
  if (music)
    BASS_MusicFree(channel);
  else
    BASS_StreamFree(channel);
}

// Halfway through its 100 ms the value lies between where it started and
// its target; after them it is at its target, and the SLIDE sync has told
// the attribute once.
CONFORMANCE_CASE(slides, every_slidable_attribute_slides_and_tells_its_end) {
  int wrong = 0;
  for (const Slid& slid : kSlid) {
    const DWORD channel = Channel(slid.music);
    float from = 0;
    BASS_ChannelGetAttribute(channel, slid.attrib, &from);
    conformance::SyncLog log;
    conformance::SyncTag tag{&log, 0};
    BASS_ChannelSetSync(channel, BASS_SYNC_SLIDE, 0, conformance::LogSync, &tag);
    const int error = ErrorOf(!BASS_ChannelSlideAttribute(channel, slid.attrib, slid.to, 100));
    conformance::Decoded(channel, conformance::Frames(50));
    float half = from;
    BASS_ChannelGetAttribute(channel, slid.attrib, &half);
    const bool sliding = BASS_ChannelIsSliding(channel, slid.attrib);
    conformance::Decoded(channel, conformance::Frames(60));
    float end = from;
    BASS_ChannelGetAttribute(channel, slid.attrib, &end);
    const bool between =
        from < slid.to ? half > from && half < slid.to : half < from && half > slid.to;
    const bool ended = !BASS_ChannelIsSliding(channel, slid.attrib) && end == slid.to &&
                       log.calls.size() == 1 && log.calls[0].data == slid.attrib;
    if (error != 0 || !between || !sliding || !ended) {
      ++wrong;
      c.Check(false, "%s: error %d, %g then %g then %g, %zu syncs", slid.name, error, from, half,
              end, log.calls.size());
    }
    Free(channel, slid.music);
  }
  c.Check(wrong == 0, "%zu attributes slid, each with its SLIDE sync", std::size(kSlid));
}

// VOLDSP shapes the data itself: halfway down, the samples are half as
// loud.
CONFORMANCE_CASE(slides, a_voldsp_slide_shapes_the_decoded_data) {
  const DWORD stream = conformance::PushedStream(conformance::kCaseRate, 2, 0.5f);
  BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_VOLDSP, 0, 100);
  const std::vector<float> first = conformance::Decoded(stream, conformance::Frames(50));
  const std::vector<float> second = conformance::Decoded(stream, conformance::Frames(60));
  const float start = conformance::Peak(first, 0, 2),
              middle = conformance::Peak(first, first.size() - 2);
  const float last = conformance::Peak(second, second.size() - 2);
  c.Check(start > 0.45f && middle > 0.15f && middle < 0.35f && last == 0,
          "samples %.3f, then %.3f halfway, %.3f at the end", start, middle, last);
  BASS_StreamFree(stream);
}

// In dB, halfway from 1 to 0.01 is 0.1, not the 0.5 of a straight line.
CONFORMANCE_CASE(slides, a_log_slide_moves_evenly_in_db) {
  const DWORD stream = conformance::PushedStream(conformance::kCaseRate, 2, 0.5f);
  BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_VOL | BASS_SLIDE_LOG, 0.01f, 100);
  conformance::Decoded(stream, conformance::Frames(50));
  float half = 0;
  BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &half);
  c.Check(half > 0.05f && half < 0.2f, "halfway %.3f", half);
  BASS_StreamFree(stream);
}

CONFORMANCE_CASE(slides, what_does_not_slide_is_refused) {
  const DWORD stream = conformance::PushedStream(100);
  const DWORD music = Channel(true);
  const struct {
    const char* name;
    DWORD channel, attrib;
  } refused[] = {{"CPU", stream, BASS_ATTRIB_CPU},
                 {"BITRATE", stream, BASS_ATTRIB_BITRATE},
                 {"SRC", stream, BASS_ATTRIB_SRC},
                 {"BUFFER", stream, BASS_ATTRIB_BUFFER},
                 {"MUSIC_AMPLIFY on a stream", stream, BASS_ATTRIB_MUSIC_AMPLIFY},
                 {"MUSIC_ACTIVE", music, BASS_ATTRIB_MUSIC_ACTIVE}};
  std::string errors;
  for (const auto& r : refused) {
    const int error = ErrorOf(!BASS_ChannelSlideAttribute(r.channel, r.attrib, 1, 100));
    if (r.attrib == BASS_ATTRIB_CPU || r.attrib == BASS_ATTRIB_BITRATE ||
        r.attrib == BASS_ATTRIB_MUSIC_ACTIVE)
      c.Check(error != 0, "%s, read-only: error %d", r.name, error);
    else
      errors += (errors.empty() ? "" : ", ") + std::to_string(error);
  }
  c.Note("the errors of sliding SRC, BUFFER and a music attribute on a stream", "19, 19, 19", "%s",
         errors.c_str());
  const int beyond = ErrorOf(!BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_PAN, 2, 100));
  c.Note("the error of sliding PAN to 2", "20", "%d", beyond);
  BASS_StreamFree(stream);
  BASS_MusicFree(music);
}

} // namespace
