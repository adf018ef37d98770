// What both material generators do with libsndfile: open a titled file for
// writing, saying why when it cannot, and write interleaved frames into it.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

// `tool` names the generator in its message.
inline SNDFILE* OpenSoundFile(const char* tool, const std::string& path, int format, int rate,
                              int channels, const char* title) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), sf_strerror(nullptr));
    return nullptr;
  }
  sf_set_string(file, SF_STR_TITLE, title);
  return file;
}

// Writes all of `samples` and closes the file.
inline bool WriteFramesAndClose(SNDFILE* file, const std::vector<short>& samples, int channels) {
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool ok = sf_writef_short(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}
inline bool WriteFramesAndClose(SNDFILE* file, const std::vector<float>& samples, int channels) {
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}
