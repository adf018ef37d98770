// Options (kept in config/), the version and the calling thread's last
// error.
#include "api/api.h"
#include "api/locked_channel.h"
#include "config/options.h"
#include "conventions.h"
#include "core.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

// Keeps the numeric and text options in two maps under one mutex, and the last error in a variable
// per thread that needs no lock. An option exists only if its map has an entry, so unknown ones
// are refused instead of added. SetConfig checks the range, stores the value and then passes some
// options on to the mixing code; others wait until ConfigValue or ConfigText reads them.
thread_local int lastError = BASS_OK;

} // namespace

void SetError(int code) { lastError = code; }

BOOL Api::SetConfig(DWORD option, DWORD value) {
  const int error = SetOption(option, value);
  return error == BASS_OK ? 1 : Fail(error, 0);
}

DWORD Api::GetConfig(DWORD option) {
  if (option == BASS_CONFIG_FLOAT) return 1;
  if (option == BASS_CONFIG_HANDLES) return static_cast<DWORD>(Channels().Handles());
  const std::optional<DWORD> value = Option(option);
  if (!value) SetError(BASS_ERROR_ILLTYPE);
  return value.value_or(kFailedDword);
}

BOOL Api::SetConfigPtr(DWORD option, const void* value) {
  const int error = SetTextOption(option, static_cast<const char*>(value));
  return error == BASS_OK ? 1 : Fail(error, 0);
}

const void* Api::GetConfigPtr(DWORD option) {
  bool known;
  const char* text = TextOption(option, known);
  if (!known) SetError(BASS_ERROR_ILLTYPE);
  return text;
}

DWORD Api::GetVersion() { return kVersion; }

int Api::ErrorGetCode() { return lastError; }

} // namespace hostbass
