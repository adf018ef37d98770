// ChannelGetTags: each tag type on a file that has it, and none of a type
// the file has not.
#include <cstdint>
#include <cstring>
#include <string>

#include "fixture_files.h"
#include "fixtures.h"
#include "module.h"
#include "suite.h"

namespace {

using namespace conformance;

// Decode only, as the tags are read and nothing is played. A file that can't be opened gives 0.
HSTREAM Open(const char* fixture) {
  const std::string path = Fixture(fixture);
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
}

// Whether a NUL-separated list holds `entry`.
bool ListHas(const char* list, const char* entry) {
  // Each step skips one text and its NUL, and an empty text ends the list. A null list counts as
  // empty, so callers can pass what BASS_ChannelGetTags returned unchecked. Texts are compared
  // whole: "TITLE=first" doesn't match "TITLE=first2".
  for (; list != nullptr && *list != '\0'; list += strlen(list) + 1)
    if (strcmp(list, entry) == 0) return true;
  return false;
}

// Reads a little-endian number of up to four bytes, from the highest byte down: 44 AC 00 00 in hex
// gives 0xAC44, 44100.
uint32_t Le(const char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(p[i]);
  // The unsigned char cast above matters for bytes from 0x80 on: as a signed char, AC would spread
  // ones over the higher bits.
  return value;
}

} // namespace

// ID3v1: the 128-byte block, "TAG" and the title in place.
CONFORMANCE_CASE(tags, id3v1_block) {
  const HSTREAM stream = Open(kTaggedMp3);
  c.Check(stream != 0, "MP3 opened (error %d)", BASS_ErrorGetCode());
  const char* tag = BASS_ChannelGetTags(stream, BASS_TAG_ID3);
  // The fields have fixed places: the title at 3, then artist and album, 30 bytes each, which puts
  // the year at 93; the genre is the last byte, 127. The year has no NUL after it, hence memcmp,
  // while strncmp stops at the title's NUL or after 30 bytes.
  const bool ok = tag != nullptr && memcmp(tag, "TAG", 3) == 0 &&
                  strncmp(tag + 3, kTaggedMp3Title, 30) == 0 && memcmp(tag + 93, "2026", 4) == 0 &&
                  static_cast<unsigned char>(tag[127]) == 12;
  c.Check(ok, "ID3 %s",
          tag == nullptr ? "null"
          : ok           ? "block with title, year and genre"
                         : "other");
  BASS_StreamFree(stream);
}

// ID3v2: the raw block from its header on, as long as the header says.
CONFORMANCE_CASE(tags, id3v2_block) {
  const HSTREAM stream = Open(kTaggedMp3);
  const char* tag = BASS_ChannelGetTags(stream, BASS_TAG_ID3V2);
  // The bytes after "ID3" are the version, 2.3.0. memcmp is needed because one of them is 0, where
  // a string compare would stop.
  bool ok = tag != nullptr && memcmp(tag, "ID3\x03\x00", 5) == 0;
  // The size and the frame are read only once the header is known to be there.
  if (ok) {
    // Each size byte carries seven bits, so the shifts go by 7 and not 8: 0, 0, 1, 0 means 128.
    // The size leaves out the header itself, hence the 10 added, 138 in all.
    const uint32_t size = (uint32_t(tag[6]) << 21 | uint32_t(tag[7]) << 14 | uint32_t(tag[8]) << 7 |
                           uint32_t(tag[9])) +
                          10;
    // The first frame starts after the 10-byte header. Its own header takes 10 bytes more and the
    // text encoding one, so the title begins at 21.
    ok = size == kId3v2Bytes && memcmp(tag + 10, "TIT2", 4) == 0 &&
         memcmp(tag + 21, kTaggedMp3Title, strlen(kTaggedMp3Title)) == 0;
  }
  c.Check(ok, "ID3V2 %s", tag == nullptr ? "null" : ok ? "header and TIT2 frame" : "other");
  BASS_StreamFree(stream);
}

// APE: "key=value" texts.
CONFORMANCE_CASE(tags, ape_items) {
  const HSTREAM stream = Open(kTaggedMp3);
  const char* tag = BASS_ChannelGetTags(stream, BASS_TAG_APE);
  const std::string title = std::string("Title=") + kTaggedMp3Title;
  // The item may stand anywhere in the list, and a null tag simply isn't found.
  const bool ok = ListHas(tag, title.c_str());
  c.Check(ok, "APE %s", tag == nullptr ? "null" : ok ? title.c_str() : tag);
  BASS_StreamFree(stream);
}

// Types a file has not: null, error 37.
CONFORMANCE_CASE(tags, absent_types_are_notavail) {
  const struct {
    const char* fixture;
    const char* name;
    DWORD type;
  } absent[] = {{kTaggedMp3, "MP4 of an MP3", BASS_TAG_MP4},
                {kTaggedMp3, "OGG of an MP3", BASS_TAG_OGG},
                {kTaggedMp3, "VENDOR of an MP3", BASS_TAG_VENDOR},
                {kInfoWav, "ID3 of a WAV", BASS_TAG_ID3},
                {kInfoWav, "OGG of a WAV", BASS_TAG_OGG},
                {kInfoWav, "APE of a WAV", BASS_TAG_APE},
                {kChainedOgg, "WAVEFORMAT of an Ogg", BASS_TAG_WAVEFORMAT},
                {kChainedOgg, "RIFF_INFO of an Ogg", BASS_TAG_RIFF_INFO}};
  for (const auto& a : absent) {
    const HSTREAM stream = Open(a.fixture);
    const char* tag = BASS_ChannelGetTags(stream, a.type);
    const int error = BASS_ErrorGetCode();
    c.Check(tag == nullptr && error == BASS_ERROR_NOTAVAIL, "%s: %s, error %d", a.name,
            tag == nullptr ? "null" : "a tag", error);
    BASS_StreamFree(stream);
  }
}

// Ogg: the encoder's vendor text and the comments, of each bitstream.
CONFORMANCE_CASE(tags, ogg_vendor_and_comments) {
  const HSTREAM stream = Open(kChainedOgg);
  const char* vendor = BASS_ChannelGetTags(stream, BASS_TAG_VENDOR);
  c.Check(vendor != nullptr && strcmp(vendor, kOggVendor) == 0, "VENDOR %s",
          vendor != nullptr ? vendor : "null");
  const char* comments = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
  c.Check(ListHas(comments, "TITLE=first"), "OGG of the first bitstream %s",
          ListHas(comments, "TITLE=first") ? "TITLE=first" : "other");
  // Decoded into the second bitstream, the tags are the second's.
  std::string block(4096, '\0');
  QWORD decoded = 0;
  const QWORD second = QWORD(kOggLinkSamples[0]) * 2 + 4096;
  while (decoded < second) {
    const DWORD got = BASS_ChannelGetData(stream, block.data(), 4096);
    if (got == 0 || got == DWORD(-1)) break;
    decoded += got;
  }
  comments = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
  vendor = BASS_ChannelGetTags(stream, BASS_TAG_VENDOR);
  c.Check(ListHas(comments, "TITLE=second") && !ListHas(comments, "TITLE=first"),
          "OGG of the second bitstream, %llu bytes in: %s",
          static_cast<unsigned long long>(decoded),
          ListHas(comments, "TITLE=second") ? "TITLE=second" : "other");
  c.Check(vendor != nullptr && strcmp(vendor, kOggVendor) == 0, "its VENDOR %s",
          vendor != nullptr ? vendor : "null");
  BASS_StreamFree(stream);
}

// WAV: the format header (WAVEFORMATEX) and the RIFF INFO texts.
CONFORMANCE_CASE(tags, wav_format_and_info) {
  const HSTREAM stream = Open(kInfoWav);
  const char* format = BASS_ChannelGetTags(stream, BASS_TAG_WAVEFORMAT);
  // The fields in order: format 1 for PCM, 2 channels, 44100 Hz, bytes a second, bytes a frame and
  // bits a sample. They must agree with each other: 2 channels of 16 bits make 4 bytes a frame,
  // and 44100 * 4 is 176400 a second.
  const bool ok = format != nullptr && Le(format, 2) == 1 && Le(format + 2, 2) == 2 &&
                  Le(format + 4, 4) == 44100 && Le(format + 8, 4) == 44100 * 4 &&
                  Le(format + 12, 2) == 4 && Le(format + 14, 2) == 16;
  c.Check(ok, "WAVEFORMAT %s",
          format == nullptr ? "null"
          : ok              ? "PCM, 2, 44100, 176400, 4, 16"
                            : "other");
  const char* info = BASS_ChannelGetTags(stream, BASS_TAG_RIFF_INFO);
  // INFO texts come as "key=value", with the RIFF chunk's own four-letter name as the key.
  const std::string title = std::string("INAM=") + kInfoWavTitle;
  c.Check(ListHas(info, title.c_str()), "RIFF_INFO %s",
          ListHas(info, title.c_str()) ? title.c_str() : "without the title");
  BASS_StreamFree(stream);
}

// A module: its name, sample names and order list; a MOD has no author
// and no instruments.
CONFORMANCE_CASE(tags, music_names_and_orders) {
  const std::string path = Fixture(kTinyModule);
  const HMUSIC music = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_MUSIC_DECODE, 0);
  c.Check(music != 0, "module loaded (error %d)", BASS_ErrorGetCode());
  const char* name = BASS_ChannelGetTags(music, BASS_TAG_MUSIC_NAME);
  c.Check(name != nullptr && strcmp(name, kModuleTitle) == 0, "MUSIC_NAME %s",
          name != nullptr ? name : "null");
  // The sample's index is added to the tag type, counted from 0, so + 1 asks for the second name.
  const char* sample = BASS_ChannelGetTags(music, BASS_TAG_MUSIC_SAMPLE + 1);
  c.Check(sample != nullptr && strcmp(sample, kModuleSampleNames[1]) == 0, "MUSIC_SAMPLE+1 %s",
          sample != nullptr ? sample : "null");
  const char* orders = BASS_ChannelGetTags(music, BASS_TAG_MUSIC_ORDERS);
  // The orders are raw bytes, one a position, not text. The first is 0, so printing them as a
  // string would show nothing, and the message uses fixed words instead.
  c.Check(orders != nullptr && orders[0] == 0 && orders[1] == 1, "MUSIC_ORDERS %s",
          orders == nullptr                  ? "null"
          : orders[0] == 0 && orders[1] == 1 ? "0, 1"
                                             : "other");
  // MUSIC_INST without an index added asks for the first instrument, so null there means that the
  // module has none.
  for (auto [label, type] : {std::pair{"MUSIC_AUTH", BASS_TAG_MUSIC_AUTH},
                             std::pair{"MUSIC_INST", BASS_TAG_MUSIC_INST}}) {
    const char* tag = BASS_ChannelGetTags(music, type);
    const int error = BASS_ErrorGetCode();
    c.Check(tag == nullptr && error == BASS_ERROR_NOTAVAIL, "%s of a MOD: %s, error %d", label,
            tag ? tag : "null", error);
  }
  BASS_MusicFree(music);
}
