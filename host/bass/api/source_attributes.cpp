#include "api/source_attributes.h"

#include <cmath>
#include <cstring>

#include "api/locked_channel.h"

namespace hostbass {
namespace {

// A file's scan as SCANINFO hands it out: what the host knows of the file
// without scanning it, its length in frames and in bytes. Taken back only
// by a stream of a file of the same lengths, where it changes nothing.
struct ScanInfo {
  uint64_t frames, bytes;
};

std::optional<ScanInfo> ScanOf(Channel& channel) {
  if (channel.Source().Control() != nullptr) return std::nullopt;
  const std::optional<uint64_t> bytes = channel.Source().FilePosition(BASS_FILEPOS_SIZE);
  const std::optional<uint64_t> frames = channel.Length();
  if (!bytes || !frames) return std::nullopt;
  return ScanInfo{*frames, *bytes};
}

bool SetResume(DownloadControl& control, float value) {
  if (!(value >= 0 && value <= 100)) return Fail(BASS_ERROR_ILLPARAM, false);
  control.SetResume(static_cast<uint32_t>(std::lrint(value)));
  return true;
}

} // namespace

bool IsSourceAttribute(DWORD attrib) {
  return attrib == BASS_ATTRIB_NET_RESUME || attrib == BASS_ATTRIB_DOWNLOADPROC ||
         attrib == BASS_ATTRIB_SCANINFO;
}

std::optional<BOOL> SetSourceAttribute(Channel& channel, DWORD attrib, float value) {
  if (!IsSourceAttribute(attrib)) return std::nullopt;
  DownloadControl* control = channel.Source().Control();
  if (attrib != BASS_ATTRIB_NET_RESUME || control == nullptr) return Fail(BASS_ERROR_ILLTYPE, 0);
  return SetResume(*control, value) ? 1 : 0;
}

std::optional<BOOL> GetSourceAttribute(Channel& channel, DWORD attrib, float* value) {
  if (!IsSourceAttribute(attrib)) return std::nullopt;
  DownloadControl* control = channel.Source().Control();
  if (attrib != BASS_ATTRIB_NET_RESUME || control == nullptr) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (value == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  *value = static_cast<float>(control->Resume());
  return 1;
}

std::optional<BOOL> SetSourceAttributeEx(Channel& channel, DWORD attrib, const void* value,
                                         DWORD size) {
  if (!IsSourceAttribute(attrib)) return std::nullopt;
  DownloadControl* control = channel.Source().Control();
  if (attrib == BASS_ATTRIB_SCANINFO) {
    const std::optional<ScanInfo> scan = ScanOf(channel);
    if (!scan) return Fail(BASS_ERROR_ILLTYPE, 0);
    ScanInfo given{};
    if (value == nullptr || size != sizeof given) return Fail(BASS_ERROR_ILLPARAM, 0);
    std::memcpy(&given, value, sizeof given);
    if (given.frames != scan->frames || given.bytes != scan->bytes)
      return Fail(BASS_ERROR_ILLPARAM, 0);
    return 1;
  }
  if (control == nullptr) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (attrib == BASS_ATTRIB_DOWNLOADPROC) {
    DOWNLOADPROC* proc = nullptr;
    if (value == nullptr || size != sizeof proc) return Fail(BASS_ERROR_ILLPARAM, 0);
    std::memcpy(&proc, value, sizeof proc);
    control->SetProc(proc);
    return 1;
  }
  float number;
  if (value == nullptr || size != sizeof number) return Fail(BASS_ERROR_ILLPARAM, 0);
  std::memcpy(&number, value, sizeof number);
  return SetResume(*control, number) ? 1 : 0;
}

std::optional<DWORD> GetSourceAttributeEx(Channel& channel, DWORD attrib, void* value, DWORD size) {
  if (!IsSourceAttribute(attrib)) return std::nullopt;
  DownloadControl* control = channel.Source().Control();
  auto answer = [&](const void* bytes, DWORD length) -> DWORD {
    if (value == nullptr) return length;
    if (size < length) return Fail(BASS_ERROR_ILLPARAM, 0u);
    std::memcpy(value, bytes, length);
    return length;
  };
  if (attrib == BASS_ATTRIB_SCANINFO) {
    const std::optional<ScanInfo> scan = ScanOf(channel);
    if (!scan) return Fail(BASS_ERROR_ILLTYPE, 0u);
    return answer(&*scan, sizeof *scan);
  }
  if (control == nullptr) return Fail(BASS_ERROR_ILLTYPE, 0u);
  if (attrib == BASS_ATTRIB_DOWNLOADPROC) {
    DOWNLOADPROC* proc = control->Proc();
    return answer(&proc, sizeof proc);
  }
  const auto resume = static_cast<float>(control->Resume());
  return answer(&resume, sizeof resume);
}

} // namespace hostbass
