// Writes the test material with libsndfile: the same known signal as a
// 16-bit WAV at 44,100 Hz, a FLAC at 48,000 Hz and an Ogg Vorbis file, plus
// a file that is no audio and the WAV cut short inside its header and after
// half a second of its data; and the test module, the same cut short inside
// its sample headers, and random bytes.
//   make_material DIR
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "material/module.h"
#include "material/signal.h"
#include "material/sound_file.h"

namespace {

bool Write(const std::string& path, int format, int rate, const char* title) {
  SNDFILE* file = OpenSoundFile("make_material", path, format, rate, 2, title);
  if (file == nullptr) return false;
  const int frames = static_cast<int>(kSignalSeconds * rate);
  std::vector<short> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = SignalSample(0, i, rate);
    samples[2 * i + 1] = SignalSample(1, i, rate);
  }
  return WriteFramesAndClose(file, samples, 2);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string ReadBytes(const std::string& path, size_t limit) {
  std::string bytes(limit, '\0');
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  bytes.resize(fread(bytes.data(), 1, limit, f));
  fclose(f);
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_material DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = Write(dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "Tone WAV") &&
            Write(dir + "/tone48k.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, "Tone FLAC") &&
            Write(dir + "/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "Tone Ogg") &&
            WriteBytes(dir + "/not_audio.wav", "This is a text, not a sound.\n");
  const std::string wav = ReadBytes(dir + "/tone.wav", 1 << 20);
  const size_t data = wav.find("data") + 8;
  ok = ok && data > 8 && WriteBytes(dir + "/truncated.wav", wav.substr(0, 20)) &&
       WriteBytes(dir + "/cut_in_data.wav", wav.substr(0, data + kCutFrames * 4));
  const std::string module = TestModule();
  std::string noise(4096, '\0');
  uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  ok = ok && WriteBytes(dir + "/tune.mod", module) &&
       WriteBytes(dir + "/tune_cut.mod", module.substr(0, 600)) &&
       WriteBytes(dir + "/noise.bin", noise);
  return ok ? 0 : 1;
}
