// Fixture files written byte by byte: only container structures and silent
// or sine data, so that no encoder is needed where the suite runs.
#include "fixture_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace conformance {

namespace {

void Le(std::string& s, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>(value >> (8 * i) & 0xFF);
}

void Be(std::string& s, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    s += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A text padded with NUL bytes (or cut) to `width`.
std::string Padded(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  s.resize(width, '\0');
  return s;
}

} // namespace

namespace {

std::string ToneData(unsigned frames) {
  std::string data;
  data.reserve(frames * 4);
  for (unsigned i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 441 * i / 44100.0));
    Le(data, static_cast<uint16_t>(v), 2);
    Le(data, static_cast<uint16_t>(v), 2);
  }
  return data;
}

std::string FmtChunk() {
  std::string fmt = "fmt ";
  Le(fmt, 16, 4);
  Le(fmt, 1, 2);         // PCM
  Le(fmt, 2, 2);         // channels
  Le(fmt, 44100, 4);     // rate
  Le(fmt, 44100 * 4, 4); // bytes a second
  Le(fmt, 4, 2);         // block
  Le(fmt, 16, 2);        // bits
  return fmt;
}

} // namespace

std::string PlainWav(unsigned frames) {
  const std::string data = ToneData(frames);
  std::string file = "RIFF";
  Le(file, 4 + 24 + 8 + data.size(), 4);
  file += "WAVE" + FmtChunk() + "data";
  Le(file, data.size(), 4);
  return file + data;
}

std::string SilentMp3Frame() {
  // Side information of zeros codes no bits for either granule: silence.
  return std::string("\xFF\xFB\x90\xC0", 4) + std::string(417 - 4, '\0');
}

std::string InfoWav() {
  const std::string data = ToneData(kInfoWavFrames);
  std::string info = "INFO";
  for (auto [id, text] : {std::pair{"INAM", kInfoWavTitle}, std::pair{"IART", "Sonarch"}}) {
    const std::string value = std::string(text) + '\0';
    info += id;
    Le(info, value.size(), 4);
    info += value;
    if (value.size() & 1) info += '\0';
  }
  std::string body = "WAVE" + FmtChunk() + "data";
  Le(body, data.size(), 4);
  body += data;
  body += "LIST";
  Le(body, info.size(), 4);
  body += info;
  std::string file = "RIFF";
  Le(file, body.size(), 4);
  return file + body;
}

std::string TaggedMp3() {
  std::string file = "ID3";
  file += std::string("\x03\x00\x00", 3);
  const uint32_t tagSize = kId3v2Bytes - 10; // syncsafe; small enough to need no split
  Be(file, tagSize, 4);
  file += "TIT2";
  Be(file, 1 + strlen(kTaggedMp3Title), 4);
  file += std::string("\0\0\0", 3); // flags, ISO-8859-1
  file += kTaggedMp3Title;
  for (int i = 0; i < 40; ++i)
    file += SilentMp3Frame();
  // APEv2: header, items, footer; sizes count items and footer.
  std::string items;
  const std::string title = kTaggedMp3Title;
  Le(items, title.size(), 4);
  Le(items, 0, 4);
  items += "Title";
  items += '\0';
  items += title;
  auto apeBlock = [&](bool header) {
    std::string b = "APETAGEX";
    Le(b, 2000, 4);
    Le(b, items.size() + 32, 4);
    Le(b, 1, 4);
    Le(b, 0x80000000u | (header ? 0x20000000u : 0), 4); // a header exists; this is it
    b += std::string(8, '\0');
    return b;
  };
  file += apeBlock(true) + items + apeBlock(false);
  file += "TAG" + Padded(kTaggedMp3Title, 30) + Padded("Sonarch", 30) + Padded("Conformance", 30) +
          "2026" + Padded("", 30);
  file += static_cast<char>(12); // genre: other
  return file;
}

namespace {

// Ogg's CRC: polynomial 0x04C11DB7, not reflected, no initial or final XOR.
uint32_t OggCrc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// One page holding whole packets, each shorter than 255 bytes or laced.
std::string OggPage(const std::string* packets, size_t count, int type, uint64_t granule,
                    uint32_t serial, uint32_t sequence) {
  std::string lacing, body;
  for (size_t i = 0; i < count; ++i) {
    size_t left = packets[i].size();
    for (; left >= 255; left -= 255)
      lacing += static_cast<char>(255);
    lacing += static_cast<char>(left);
    body += packets[i];
  }
  std::string page = "OggS";
  page += '\0';
  page += static_cast<char>(type);
  Le(page, static_cast<uint32_t>(granule), 4);
  Le(page, static_cast<uint32_t>(granule >> 32), 4);
  Le(page, serial, 4);
  Le(page, sequence, 4);
  Le(page, 0, 4); // the CRC, filled in below
  page += static_cast<char>(lacing.size());
  page += lacing + body;
  const uint32_t crc = OggCrc(page);
  for (int i = 0; i < 4; ++i)
    page[22 + i] = static_cast<char>(crc >> (8 * i));
  return page;
}

// Vorbis's packing: bits from the lowest up.
class Bits {
public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ % 8 == 0) bytes_ += '\0';
      if (value >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (used_ % 8));
      ++used_;
    }
  }
  const std::string& Bytes() const { return bytes_; }

private:
  std::string bytes_;
  int used_ = 0;
};

// The smallest setup that decodes: one codebook of two one-bit entries, a
// floor 1 without partitions, an empty residue 0, one mapping, one mode of
// short blocks. Every audio packet says "floor unused": silence.
std::string VorbisSetup() {
  Bits b;
  b.Put(0, 8);         // one codebook
  b.Put(0x564342, 24); // its sync
  b.Put(1, 16);        // dimensions
  b.Put(2, 24);        // entries
  b.Put(0, 1);         // not ordered
  b.Put(0, 1);         // not sparse
  b.Put(0, 5);         // length 1
  b.Put(0, 5);         // length 1
  b.Put(0, 4);         // no lookup
  b.Put(0, 6);         // one time-domain placeholder
  b.Put(0, 16);
  b.Put(0, 6);  // one floor
  b.Put(1, 16); // of type 1
  b.Put(0, 5);  // no partitions
  b.Put(1, 2);  // multiplier 2
  b.Put(8, 4);  // range bits
  b.Put(0, 6);  // one residue
  b.Put(0, 16); // of type 0
  b.Put(0, 24); // begin
  b.Put(0, 24); // end
  b.Put(0, 24); // partition size 1
  b.Put(0, 6);  // one classification
  b.Put(0, 8);  // class book 0
  b.Put(0, 3);  // cascade: no books
  b.Put(0, 1);
  b.Put(0, 6);  // one mapping
  b.Put(0, 16); // of type 0
  b.Put(0, 1);  // one submap
  b.Put(0, 1);  // no coupling
  b.Put(0, 2);  // reserved
  b.Put(0, 8);  // time
  b.Put(0, 8);  // floor 0
  b.Put(0, 8);  // residue 0
  b.Put(0, 6);  // one mode
  b.Put(0, 1);  // short blocks
  b.Put(0, 16); // window type
  b.Put(0, 16); // transform type
  b.Put(0, 8);  // mapping 0
  b.Put(1, 1);  // framing
  return std::string("\x05vorbis", 7) + b.Bytes();
}

std::string VorbisLink(uint32_t serial, unsigned samples, const char* title) {
  std::string id("\x01vorbis", 7);
  Le(id, 0, 4); // version
  id += '\x01'; // channels
  Le(id, kOggRate, 4);
  Le(id, 0, 4); // bit rates: unknown
  Le(id, 0, 4);
  Le(id, 0, 4);
  id += '\xB8'; // blocks of 256 and 2048 samples
  id += '\x01'; // framing
  std::string comment("\x03vorbis", 7);
  Le(comment, strlen(kOggVendor), 4);
  comment += kOggVendor;
  Le(comment, 1, 4);
  const std::string text = std::string("TITLE=") + title;
  Le(comment, text.size(), 4);
  comment += text;
  comment += '\x01';
  const std::string headers[] = {comment, VorbisSetup()};
  // Each short block adds 128 samples to the one before it.
  const std::string audio[] = {std::string(1, '\0')};
  const unsigned packets = samples / 128 + 1;
  std::string audioPackets[255];
  for (unsigned i = 0; i < packets; ++i)
    audioPackets[i] = audio[0];
  // The audio in pages of 16 packets, each with the samples complete at its
  // end, as an encoder writes them: libvorbisfile finds where a link starts
  // by its pages, and opens a link of one audio page at its end.
  std::string link = OggPage(&id, 1, 2, 0, serial, 0) + OggPage(headers, 2, 0, 0, serial, 1);
  constexpr unsigned kPacketsPerPage = 16;
  uint32_t sequence = 2;
  for (unsigned first = 0; first < packets; first += kPacketsPerPage) {
    const unsigned count = std::min(kPacketsPerPage, packets - first);
    const bool last = first + count == packets;
    link += OggPage(audioPackets + first, count, last ? 4 : 0, (first + count - 1) * 128ull, serial,
                    sequence++);
  }
  return link;
}

} // namespace

std::string ChainedOgg() {
  return VorbisLink(0x50A1, kOggLinkSamples[0], "first") +
         VorbisLink(0x50A2, kOggLinkSamples[1], "second");
}

} // namespace conformance
