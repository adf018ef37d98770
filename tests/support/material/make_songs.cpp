// Writes two short songs for a radio station, each as Ogg Vorbis and as MP3
// (libsndfile's writers, MP3 by LAME), titled and with an artist, so that a
// source client names them: "Song One", a 440 Hz tone in stereo at 44,100
// Hz, and "Song Two", a 660 Hz tone, in Ogg in mono at 22,050 Hz, so that a
// chained Ogg stream changes its format between links. A little noise under
// the tones makes the encoders spend the bits that music takes, so that the
// station sends at the rate its streams announce. The same two as Opus
// (the second in mono), for a chained Opus stream, and as Ogg FLAC
// (libFLAC's encoder, the second in mono at 22,050 Hz, each its own serial
// number), for a chained Ogg FLAC stream.
//   make_songs DIR
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "material/sound_file.h"

namespace {

constexpr double kSongSeconds = 1.5;

// The song's samples: the tone with a little noise under it.
std::vector<float> Samples(int rate, int channels, double hz) {
  const int frames = static_cast<int>(kSongSeconds * rate);
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  uint32_t noise = 17;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      samples[static_cast<size_t>(i * channels + c)] =
          0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / rate)) +
          0.1f * (static_cast<float>(noise >> 8) / float(1 << 24) - 0.5f);
    }
  return samples;
}

bool WriteOggFlac(const std::string& path, int rate, int channels, const char* title, double hz,
                  long serial) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (encoder == nullptr || comments == nullptr) return false;
  for (const std::string& text : {std::string("TITLE=") + title, std::string("ARTIST=Sonarch")}) {
    FLAC__StreamMetadata_VorbisComment_Entry entry{static_cast<FLAC__uint32>(text.size()),
                                                   (FLAC__byte*)text.data()};
    FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, true);
  }
  FLAC__stream_encoder_set_channels(encoder, unsigned(channels));
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, unsigned(rate));
  FLAC__stream_encoder_set_ogg_serial_number(encoder, serial);
  FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
  bool ok = FLAC__stream_encoder_init_ogg_file(encoder, path.c_str(), nullptr, nullptr) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  const std::vector<float> samples = Samples(rate, channels, hz);
  std::vector<FLAC__int32> ints(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    ints[i] = static_cast<FLAC__int32>(std::lrint(samples[i] * 32767.0f));
  ok = ok && FLAC__stream_encoder_process_interleaved(encoder, ints.data(),
                                                      unsigned(ints.size() / size_t(channels)));
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  FLAC__metadata_object_delete(comments);
  if (!ok) fprintf(stderr, "make_songs: cannot write %s\n", path.c_str());
  return ok;
}

bool Write(const std::string& path, int format, int rate, int channels, const char* title,
           double hz) {
  SNDFILE* file = OpenSoundFile("make_songs", path, format, rate, channels, title);
  if (file == nullptr) return false;
  // MP3 at a constant rate, as stations send it: the first frame's rate
  // is the stream's.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    int mode = SF_BITRATE_MODE_CONSTANT;
    double level = 0.7;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  sf_set_string(file, SF_STR_ARTIST, "Sonarch");
  return WriteFramesAndClose(file, Samples(rate, channels, hz), channels);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_songs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  const bool ok = Write(dir + "/song_one.ogg", kOgg, 44100, 2, "Song One", 440) &&
                  Write(dir + "/song_two.ogg", kOgg, 22050, 1, "Song Two", 660) &&
                  Write(dir + "/song_one.mp3", kMp3, 44100, 2, "Song One", 440) &&
                  Write(dir + "/song_two.mp3", kMp3, 44100, 2, "Song Two", 660) &&
                  Write(dir + "/song_one.opus", kOpus, 48000, 2, "Song One", 440) &&
                  Write(dir + "/song_two.opus", kOpus, 48000, 1, "Song Two", 660) &&
                  WriteOggFlac(dir + "/song_one.oga", 44100, 2, "Song One", 440, 1) &&
                  WriteOggFlac(dir + "/song_two.oga", 22050, 1, "Song Two", 660, 2);
  return ok ? 0 : 1;
}
