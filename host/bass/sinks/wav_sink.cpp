// A WAV file of 32-bit float stereo, written by libsndfile. Its header is
// brought up to date with every block, so the file is whole even when the
// process ends without BASS_Free.
#include <sndfile.h>

#include <cstdlib>

#include "sinks/sink.h"

namespace hostbass {
namespace {

class WavSink final : public Sink {
public:
  explicit WavSink(SNDFILE* file) : file_(file) {}
  ~WavSink() override { sf_close(file_); }

  void Write(const float* stereo, size_t frames) override {
    sf_writef_float(file_, stereo, static_cast<sf_count_t>(frames));
  }

private:
  SNDFILE* file_;
};

} // namespace

const char* OutputSetting() {
  const char* path = getenv("SONARCH_BASS_OUTPUT");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

std::unique_ptr<Sink> OpenSink(int device, uint32_t rate, int& error) {
  error = 0;
  const char* path = OutputSetting();
  if (device == 0 || path == nullptr) return nullptr;
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) {
    error = 33;
    return nullptr;
  }
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::make_unique<WavSink>(file);
}

} // namespace hostbass
