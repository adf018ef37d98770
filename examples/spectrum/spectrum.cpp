// An example mod that draws the spectrum of a playing file in the terminal
// (the log): ten times a second a line of bars, one per band from 50 Hz to
// 16 kHz on a logarithmic scale, each as tall as its loudest FFT bin (60 dB
// of range), and the frequency of the loudest bin. The file is named in the
// mod's configuration ("Spectrum", "File"), in the loader's mod directory.
#include <algorithm>
#include <cmath>
#include <string>

#include "bass/bass.h"
#include "kit/config.h"
#include "kit/logger.h"
#include "kit/mod_info.h"
#include "kivo/kivo_services.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.example.spectrum", "Example Spectrum", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;

constexpr int kBands = 48;
constexpr int kPoints = 2048; // BASS_DATA_FFT2048: 1024 bins
constexpr double kLow = 50, kHigh = 16000;
constexpr double kFrame = 0.1; // seconds between lines
// Eight heights of a bar, as UTF-8 block characters, and nothing.
const char* const kHeights[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

void CALLBACK Draw(HSYNC, DWORD stream, DWORD, void*) {
  float bins[kPoints / 2];
  if (BASS_ChannelGetData(stream, bins, BASS_DATA_FFT2048) == static_cast<DWORD>(-1)) return;
  BASS_CHANNELINFO channel;
  BASS_ChannelGetInfo(stream, &channel);
  const double hzPerBin = static_cast<double>(channel.freq) / kPoints;
  std::string bars;
  for (int band = 0; band < kBands; ++band) {
    const double from = kLow * std::pow(kHigh / kLow, static_cast<double>(band) / kBands);
    const double to = kLow * std::pow(kHigh / kLow, static_cast<double>(band + 1) / kBands);
    float peak = 0;
    for (int bin = static_cast<int>(from / hzPerBin);
         bin <= static_cast<int>(to / hzPerBin) && bin < kPoints / 2; ++bin)
      peak = std::max(peak, bins[bin]);
    const double db = peak > 0 ? 20 * std::log10(peak) : -120;
    bars += kHeights[std::clamp(static_cast<int>((db + 60) / 60 * 8), 0, 8)];
  }
  const int loudest = static_cast<int>(std::max_element(bins + 1, bins + kPoints / 2) - bins);
  modLog.Info("|%s| peak %.0f Hz", bars.c_str(), loudest * hzPerBin);
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }
MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModLoad() {
  modLog.SetTag("ExampleSpectrum");
  if (BASS_StreamCreateFile == nullptr) {
    modLog.Error("no BASS: is Sonarch installed?");
    return;
  }
  static Config config("ExampleSpectrum"); // lives as long as the process, as the store expects
  const std::string file = config.GetString("File", "spectrum.wav", "Spectrum");
  const char* directory = Kivo_ModDirectory();
  const std::string path = std::string(directory != nullptr ? directory : ".") + "/" + file;
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
  if (stream == 0) {
    modLog.Error("cannot play %s: error %d", path.c_str(), BASS_ErrorGetCode());
    return;
  }
  const double seconds =
      BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
  for (double at = kFrame; at < seconds; at += kFrame)
    BASS_ChannelSetSync(stream, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(stream, at), Draw,
                        nullptr);
  if (BASS_ChannelPlay(stream, FALSE))
    modLog.Info("the spectrum of %s, %.1f s, from %.0f Hz to %.0f Hz", path.c_str(), seconds, kLow,
                kHigh);
  else
    modLog.Error("no play: error %d", BASS_ErrorGetCode());
}
