// Options, the version and the calling thread's last error.
#include <map>
#include <mutex>

#include "api/api.h"
#include "conventions.h"
#include "core.h"
#include "mixer/channel.h"

namespace hostbass {
namespace {

thread_local int lastError = BASS_OK;

std::mutex mutex;
std::map<DWORD, DWORD> values = {
    {BASS_CONFIG_NET_TIMEOUT, 5000},  {BASS_CONFIG_NET_PLAYLIST, kNetPlaylistNever},
    {BASS_CONFIG_NET_BUFFER, 5000},   {BASS_CONFIG_NET_PREBUF, 75},
    {BASS_CONFIG_NET_PREBUF_WAIT, 1}, {BASS_CONFIG_NET_READTIMEOUT, 0},
    {BASS_CONFIG_NET_META, 1}};
std::map<DWORD, const void*> pointers = {{BASS_CONFIG_NET_AGENT, nullptr},
                                         {BASS_CONFIG_LIBSSL, nullptr}};

} // namespace

void SetError(int code) { lastError = code; }

DWORD ConfigValue(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  return it != values.end() ? it->second : 0;
}

const void* ConfigPointer(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = pointers.find(option);
  return it != pointers.end() ? it->second : nullptr;
}

BOOL Api::SetConfig(DWORD option, DWORD value) {
  std::lock_guard lock(mutex);
  values[option] = value;
  if (option == BASS_CONFIG_FLOATDSP) SetFloatDsp(value != 0);
  return 1;
}

DWORD Api::GetConfig(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  if (it == values.end()) {
    SetError(BASS_ERROR_ILLTYPE);
    return kFailedDword;
  }
  return it->second;
}

BOOL Api::SetConfigPtr(DWORD option, const void* value) {
  std::lock_guard lock(mutex);
  pointers[option] = value;
  return 1;
}

const void* Api::GetConfigPtr(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = pointers.find(option);
  if (it == pointers.end()) {
    SetError(BASS_ERROR_ILLTYPE);
    return nullptr;
  }
  return it->second;
}

DWORD Api::GetVersion() { return kVersion; }

int Api::ErrorGetCode() { return lastError; }

} // namespace hostbass
