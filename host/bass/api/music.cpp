// Tracker music: loading, freeing, and its attributes and tags.
#include "api/music.h"

#include "api/api.h"
#include "api/locked_channel.h"
#include "mixer/devices.h"
#include "sources/music.h"

namespace hostbass {
namespace {

// The rates libopenmpt renders at.
constexpr DWORD kMinMusicRate = 8000, kMaxMusicRate = 192000;

} // namespace

DWORD Api::MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                     DWORD freq) {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  // The default is filled in before the range check, so the mixer's own rate has to pass it too; a
  // freq of 4000 fails, 44100 passes.
  if (freq == 0) freq = mixer.Rate();
  if (freq < kMinMusicRate || freq > kMaxMusicRate) return Fail(BASS_ERROR_FREQ, 0u);
  std::string name;
  std::unique_ptr<ByteSource> bytes = OpenBytes(mem, file, offset, length, flags, name);
  // No code is set here, so the caller reads the error as OpenBytes left it.
  if (bytes == nullptr) return 0;
  std::unique_ptr<Music> music = Music::Open(std::move(bytes), freq, flags);
  if (music == nullptr) return Fail(BASS_ERROR_FILEFORM, 0u);
  ChannelInfo info;
  // BASS_UNICODE only tells how the file name was encoded, which no longer matters once the file
  // is open.
  info.flags = flags & ~BASS_UNICODE;
  info.ctype = music->ChannelType();
  info.name = std::move(name);
  // Taken before the move below, which leaves `music` null. The object itself stays where it is,
  // so this plain pointer holds as long as the channel keeps its source; it owns nothing.
  info.music = music.get();
  const DWORD handle = mixer.Table().NewHandle();
  mixer.Table().Insert(std::make_shared<Channel>(handle, std::move(music), std::move(info)));
  return handle;
}

BOOL Api::MusicFree(DWORD handle) {
  std::shared_ptr<Channel> channel = TheMixer().Table().Find(handle);
  // The music pointer set by MusicLoad tells a music from other channels, whose handles fail here
  // and are not freed.
  if (channel == nullptr || channel->Info().music == nullptr) return Fail(BASS_ERROR_HANDLE, 0);
  TheMixer().Table().Free(handle);
  return 1;
}

std::optional<BOOL> SetMusicAttribute(const Channel& channel, DWORD attrib, float value) {
  Music* music = channel.Info().music;
  if (music == nullptr || !Music::IsMusicAttribute(attrib)) return std::nullopt;
  const int error = music->SetAttribute(attrib, value);
  return error == BASS_OK ? 1 : Fail(error, 0);
}

std::optional<BOOL> GetMusicAttribute(const Channel& channel, DWORD attrib, float* value) {
  Music* music = channel.Info().music;
  if (music == nullptr || !Music::IsMusicAttribute(attrib)) return std::nullopt;
  // Tested only after the attribute is known to be a music's, so that for other attributes a null
  // pointer is left to the caller to judge.
  if (value == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  const int error = music->Attribute(attrib, *value);
  return error == BASS_OK ? 1 : Fail(error, 0);
}

std::optional<const char*> MusicTag(const Channel& channel, DWORD tag) {
  Music* music = channel.Info().music;
  if (music == nullptr || tag < BASS_TAG_MUSIC_NAME) return std::nullopt;
  const char* text = music->Tag(tag);
  // A null inside the optional means that the music lacks this tag, unlike nullopt, which leaves
  // tags below BASS_TAG_MUSIC_NAME to the caller.
  return text != nullptr ? text : Fail(BASS_ERROR_NOTAVAIL, nullptr);
}

} // namespace hostbass
