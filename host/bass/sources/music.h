// Tracker music (MOD, S3M, XM, IT and the other formats libopenmpt reads),
// rendered by libopenmpt from any ByteSource: BASS_MusicLoad's channels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "sources/byte_source.h"
#include "sources/pcm_source.h"

typedef struct openmpt_module openmpt_module;
typedef struct openmpt_module_ext openmpt_module_ext;

namespace hostbass {

class Music final : public PcmSource {
public:
  // Null when the bytes hold no module libopenmpt reads. `flags` are
  // BASS_MusicLoad's; `rate` is the rate to render at.
  static std::unique_ptr<Music> Open(std::unique_ptr<ByteSource> bytes, uint32_t rate, DWORD flags);
  ~Music() override;
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  uint32_t Rate() const override { return rate_; }
  uint32_t Channels() const override { return 2; }
  // Renders in pieces that end where rows should, so that the rows passed
  // are known to their frame, or to within a few when a row comes late.
  // With the loop flag, plays on from the song's own loop point at its end.
  size_t Read(float* out, size_t frames) override;
  bool Ended() const override { return ended_; }
  // Known with the prescan flag only, as in BASS.
  std::optional<uint64_t> Frames() const override;
  bool Seek(uint64_t frame) override;
  const Passed* Passes() const override { return &passed_; }

  // BASS_MusicLoad's flags, or those BASS_ChannelFlags changed: the loop,
  // interpolation and ramping ones take effect from the next frame.
  void SetFlags(DWORD flags);
  DWORD ChannelType() const { return ctype_; }
  // BASS_POS_MUSIC_ORDER: the length of the order list, and the position
  // as order | row << 16 (the row times the position scaler, plus the part
  // of the row played).
  DWORD Orders() const;
  DWORD OrderRow() const;
  // Moves to a row of the order list; false when it has none such.
  bool SetOrderRow(DWORD order, DWORD row);
  // The frame of the position, as the channel counts it.
  uint64_t Frame() const { return frame_; }

  // The music attributes (BASS_ATTRIB_MUSIC_*); each answers a BASS error
  // code, 0 on success.
  static bool IsMusicAttribute(DWORD attrib);
  int SetAttribute(DWORD attrib, float value);
  // What SetAttribute would answer, changing nothing.
  int CheckAttribute(DWORD attrib, float value) const;
  int Attribute(DWORD attrib, float& value) const;

  // BASS_TAG_MUSIC_*: null when the module has no such text.
  const char* Tag(DWORD tag) const;

private:
  Music(openmpt_module_ext* ext, uint32_t rate, DWORD flags);
  void ReadTags();
  void NoteRow(size_t at);
  // The notes and sync effects of the row just begun.
  void ScanRow(DWORD at);
  double RowFrames() const;
  size_t PieceFrames() const;

  openmpt_module_ext* ext_;
  openmpt_module* mod_;
  struct Interactive;
  std::unique_ptr<Interactive> interactive_;
  uint32_t rate_;
  DWORD flags_;
  DWORD ctype_ = BASS_CTYPE_MUSIC_MOD;
  bool ended_ = false;
  uint64_t frame_ = 0;
  std::optional<uint64_t> frames_;
  DWORD lastRow_ = 0xFFFFFFFF; // order | row << 16 of the latest piece
  uint64_t rowStart_ = 0;      // the frame at which it began
  Passed passed_;
  float amplify_ = 50, panSeparation_ = 50, scaler_ = 1;
  std::vector<float> instrumentVolume_;
  std::vector<uint32_t> channelInstrument_; // the latest instrument of each channel

  std::string name_, message_, author_, orders_;
  std::vector<std::string> instruments_, samples_;
};

} // namespace hostbass
