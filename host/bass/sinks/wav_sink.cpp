// A WAV file of 32-bit float stereo, written by libsndfile. Its header is
// brought up to date with every block, so the file is whole even when the
// process ends without BASS_Free.
#include <sndfile.h>

#include <mutex>

#include "sinks/sink.h"
#include "sources/sndfile_lock.h"

namespace hostbass {
namespace {

class WavSink final : public Sink {
public:
  explicit WavSink(SNDFILE* file) : file_(file) {}
  ~WavSink() override { sf_close(file_); }

  bool Write(const float* stereo, size_t frames) override {
    return sf_writef_float(file_, stereo, static_cast<sf_count_t>(frames)) ==
           static_cast<sf_count_t>(frames);
  }

private:
  SNDFILE* file_;
};

} // namespace

std::unique_ptr<Sink> OpenWavSink(const char* path, uint32_t rate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file;
  {
    std::lock_guard lock(SndfileOpenMutex());
    file = sf_open(path, SFM_WRITE, &info);
  }
  if (file == nullptr) return nullptr;
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::make_unique<WavSink>(file);
}

} // namespace hostbass
