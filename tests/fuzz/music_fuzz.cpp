// libFuzzer target: arbitrary bytes as BASS_MusicLoad takes them from
// memory, handed to the music source. Loading, rendering a little, moving
// to an order and row, and reading the tags and attributes may not crash
// or trip a sanitizer, and a loaded music renders stereo frames of finite
// values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sources/file_source.h"
#include "sources/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kRate = 8000;
  constexpr size_t kFrames = 4000; // half a second at most
  const DWORD flags = BASS_MUSIC_PRESCAN | BASS_SAMPLE_LOOP | (size % 2 != 0 ? BASS_MUSIC_RAMP : 0);
  std::unique_ptr<hostbass::Music> music =
      hostbass::Music::Open(hostbass::MemorySource(data, size), kRate, flags);
  if (music == nullptr) return 0;
  std::vector<float> out(2 * kFrames);
  const size_t got = music->Read(out.data(), kFrames / 2);
  if (got > kFrames / 2) abort();
  for (size_t i = 0; i < 2 * got; ++i)
    if (!std::isfinite(out[i])) abort();
  const DWORD orders = music->Orders();
  if (orders > 0 && music->SetOrderRow(orders - 1, 0)) music->Read(out.data(), kFrames / 4);
  music->Seek(0);
  music->Read(out.data(), kFrames / 4);
  music->OrderRow();
  for (DWORD tag : {BASS_TAG_MUSIC_NAME, BASS_TAG_MUSIC_MESSAGE, BASS_TAG_MUSIC_AUTH,
                    BASS_TAG_MUSIC_ORDERS, BASS_TAG_MUSIC_INST, BASS_TAG_MUSIC_SAMPLE})
    music->Tag(tag);
  float value;
  for (DWORD attrib :
       {BASS_ATTRIB_MUSIC_BPM, BASS_ATTRIB_MUSIC_SPEED, BASS_ATTRIB_MUSIC_VOL_GLOBAL,
        BASS_ATTRIB_MUSIC_ACTIVE, BASS_ATTRIB_MUSIC_VOL_CHAN, BASS_ATTRIB_MUSIC_VOL_INST})
    music->Attribute(attrib, value);
  return 0;
}
