// The test module: a tiny four-channel ProTracker MOD ("M.K.") of two
// looped 32-byte samples and two patterns of 16 rows each (a pattern break
// ends each), at speed 6 and 125 BPM: 0.12 s a row, 3.84 s in all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

inline constexpr int kModuleOrders = 2;
inline constexpr int kModuleRows = 16; // played of each pattern
inline constexpr double kModuleRowSeconds = 0.12;
inline constexpr const char* kModuleTitle = "Sonarch test tune";
inline constexpr const char* kModuleSampleNames[] = {"square wave", "sawtooth"};

namespace module_detail {

inline void Put(std::string& s, size_t at, const std::string& text, size_t width) {
  s.replace(at, std::min(text.size(), width), text.substr(0, width));
}

inline void Word(std::string& s, size_t at, unsigned value) {
  s[at] = static_cast<char>(value >> 8);
  s[at + 1] = static_cast<char>(value & 0xFF);
}

// One cell: sample, Amiga period, effect and its parameter.
inline void Cell(std::string& s, int pattern, int row, int channel, unsigned sample,
                 unsigned period, unsigned effect = 0, unsigned param = 0) {
  const size_t at = 1084 + static_cast<size_t>(pattern) * 1024 + row * 16 + channel * 4;
  s[at] = static_cast<char>((sample & 0xF0) | (period >> 8));
  s[at + 1] = static_cast<char>(period & 0xFF);
  s[at + 2] = static_cast<char>((sample & 0x0F) << 4 | effect);
  s[at + 3] = static_cast<char>(param);
}

} // namespace module_detail

inline std::string TestModule() {
  using namespace module_detail;
  constexpr int kSampleBytes = 32;
  std::string s(1084 + 2 * 1024 + 2 * kSampleBytes, '\0');
  Put(s, 0, kModuleTitle, 20);
  for (int i = 0; i < 2; ++i) {
    const size_t header = 20 + static_cast<size_t>(i) * 30;
    Put(s, header, kModuleSampleNames[i], 22);
    Word(s, header + 22, kSampleBytes / 2);               // length in words
    s[header + 25] = static_cast<char>(i == 0 ? 64 : 48); // volume
    Word(s, header + 28, kSampleBytes / 2);               // loop of the whole sample
  }
  for (int i = 2; i < 31; ++i)
    Word(s, 20 + static_cast<size_t>(i) * 30 + 28, 1); // empty samples loop one word
  s[950] = kModuleOrders;
  s[951] = 127;
  s[952] = 0; // orders: pattern 0, then pattern 1
  s[953] = 1;
  Put(s, 1080, "M.K.", 4);
  // C-2, E-2, G-2 and C-3.
  Cell(s, 0, 0, 0, 1, 428);
  Cell(s, 0, 0, 1, 2, 339);
  Cell(s, 0, 8, 0, 1, 285);
  Cell(s, 0, 12, 1, 0, 0, 0xC, 0); // channel 2 silent
  Cell(s, 0, 15, 3, 0, 0, 0xD, 0); // break to the next order
  Cell(s, 1, 0, 0, 2, 214);
  Cell(s, 1, 8, 1, 1, 428);
  Cell(s, 1, 15, 3, 0, 0, 0xD, 0);
  const size_t data = 1084 + 2 * 1024;
  for (int i = 0; i < kSampleBytes; ++i) {
    s[data + i] = static_cast<char>(i < kSampleBytes / 2 ? 64 : -64);
    s[data + kSampleBytes + i] = static_cast<char>(i * 4 - 64);
  }
  return s;
}
