#include "mixer/devices.h"

#include "sinks/sink.h"

namespace hostbass {
namespace {

thread_local int chosen = -1;

} // namespace

ChannelTable& Channels() {
  static ChannelTable* table = new ChannelTable; // never destroyed: channels may play until exit
  return *table;
}

Mixer& DeviceMixer(int device) {
  static Mixer* const mixers[kDeviceCount] = {new Mixer(0, Channels()), new Mixer(1, Channels()),
                                              new Mixer(2, Channels())};
  return *mixers[device];
}

bool DevicePresent(int device) {
  if (device < 0 || device >= kDeviceCount) return false;
  if (device != kDeviceCard) return true;
  // SDL2 is loaded only when the card is asked for.
  static const bool card = CardSetting() && CardPresent();
  return card;
}

int DefaultDevice() {
  return CardSetting() && OutputSetting() == nullptr ? kDeviceCard : kDeviceWavFile;
}

int CurrentDevice() {
  if (chosen >= 0 && DeviceMixer(chosen).Initialized()) return chosen;
  for (int device = 0; device < kDeviceCount; ++device)
    if (DeviceMixer(device).Initialized()) return device;
  return -1;
}

void ChooseDevice(int device) { chosen = device; }

Mixer& TheMixer() {
  const int device = CurrentDevice();
  return DeviceMixer(device >= 0 ? device : kDeviceWavFile);
}

} // namespace hostbass
