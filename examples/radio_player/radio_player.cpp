// An example mod: plays an internet radio station through Sonarch's "BASS"
// interface. The station's address is in the mod's own configuration
// ("Radio", "Url"), and so is how long to listen ("Seconds", 0 for ever).
// It names the station, says each song's title when it changes (Shoutcast
// metadata for MP3 stations, the Ogg comments of each new song for Ogg
// ones), and once a second logs a level meter and the buffer's fill.
#include <strings.h>

#include <cstring>
#include <string>

#include "bass/bass_client.h"
#include "kit/config.h"
#include "kit/logger.h"
#include "kit/mod_info.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.example.radio", "Example Radio", "1.0", "Tavrix");

// Sonarch registers "BASS", so the loader must start it first.
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;
BASS* bass = nullptr;
double listenFor = 0; // seconds, 0 for ever

// One header's value from a list of NUL-ended "Name: value" texts.
std::string Header(const char* list, const char* name) {
  const std::string key = std::string(name) + ":";
  for (const char* line = list; line != nullptr && *line != 0; line += strlen(line) + 1)
    if (strncasecmp(line, key.c_str(), key.size()) == 0) {
      const char* value = line + key.size();
      while (*value == ' ')
        ++value;
      return value;
    }
  return "";
}

// One comment's value from a list of NUL-ended "NAME=value" texts.
std::string Comment(const char* list, const char* name) {
  const size_t length = strlen(name);
  for (const char* text = list; text != nullptr && *text != 0; text += strlen(text) + 1)
    if (strncasecmp(text, name, length) == 0 && text[length] == '=') return text + length + 1;
  return "";
}

// "Artist - Title" out of "StreamTitle='Artist - Title';StreamUrl='';".
std::string StreamTitle(const char* meta) {
  const std::string text = meta != nullptr ? meta : "";
  const size_t start = text.find("StreamTitle='");
  if (start == std::string::npos) return text;
  const size_t end = text.find("';", start + 13);
  return text.substr(start + 13, end == std::string::npos ? std::string::npos : end - start - 13);
}

std::string Bar(DWORD level) {
  constexpr int kWidth = 20;
  const int filled = static_cast<int>(level * kWidth / 32768);
  return std::string(filled, '#') + std::string(kWidth - filled, '-');
}

void NewMeta(HSYNC, DWORD stream, DWORD, void*) {
  modLog.Info("Now playing: %s", StreamTitle(bass->ChannelGetTags(stream, BASS_TAG_META)).c_str());
}

void NewSong(HSYNC, DWORD stream, DWORD, void*) {
  const char* comments = bass->ChannelGetTags(stream, BASS_TAG_OGG);
  const std::string artist = Comment(comments, "ARTIST");
  const std::string title = Comment(comments, "TITLE");
  modLog.Info("Now playing: %s%s%s", artist.c_str(), artist.empty() ? "" : " - ", title.c_str());
}

void Stalled(HSYNC, DWORD, DWORD data, void*) {
  modLog.Info(data == 0 ? "Buffering..." : "Playing on");
}

void Meter(HSYNC, DWORD stream, DWORD, void*);

void ArmMeter(DWORD stream, double at) {
  bass->ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_ONETIME,
                       bass->ChannelSeconds2Bytes(stream, at), Meter, nullptr);
}

void Meter(HSYNC, DWORD stream, DWORD, void*) {
  const double at =
      bass->ChannelBytes2Seconds(stream, bass->ChannelGetPosition(stream, BASS_POS_BYTE));
  const DWORD level = bass->ChannelGetLevel(stream);
  const QWORD buffered = bass->StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
  if (level != static_cast<DWORD>(-1))
    modLog.Info("%6.1f s  L %s  R %s  buffer %llu KB", at, Bar(level & 0xFFFF).c_str(),
                Bar(level >> 16).c_str(), static_cast<unsigned long long>(buffered / 1024));
  if (listenFor > 0 && at + 0.5 >= listenFor) {
    modLog.Info("Listened for %.0f s: stopping", listenFor);
    bass->ChannelStop(stream);
    return;
  }
  ArmMeter(stream, at + 1);
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

// The work is done in OnModLoad, as mods of the loader's family do: every
// mod's OnModPreLoad has returned by then, so "BASS" is registered.
MOD_EXPORT void OnModLoad() {
  modLog.SetTag("ExampleRadio");

  static Config config("ExampleRadio"); // lives as long as the process, as the store expects
  const std::string url = config.GetString("Url", "http://127.0.0.1:8000/radio.ogg", "Radio");
  listenFor = config.GetInt("Seconds", 0, "Radio");

  bass = GetBassInterface();
  if (bass == nullptr) {
    modLog.Error("Sonarch's \"BASS\" interface is not there: is Sonarch installed and started?");
    return;
  }
  modLog.Info("Tuning in to %s", url.c_str());
  const DWORD stream = bass->StreamCreateURL(url.c_str(), 0, 0, nullptr);
  if (stream == 0) {
    modLog.Error("Cannot open %s: BASS error %d", url.c_str(), bass->ErrorGetCode());
    return;
  }
  const char* headers = bass->ChannelGetTags(stream, BASS_TAG_HTTP);
  if (headers == nullptr) headers = bass->ChannelGetTags(stream, BASS_TAG_ICY);
  const std::string station = Header(headers, "icy-name");
  modLog.Info("Station: %s", station.empty() ? "(unnamed)" : station.c_str());
  // The first song's name, before any change.
  if (bass->ChannelGetTags(stream, BASS_TAG_OGG) != nullptr)
    NewSong(0, stream, 0, nullptr);
  else if (bass->ChannelGetTags(stream, BASS_TAG_META) != nullptr)
    NewMeta(0, stream, 0, nullptr);
  bass->ChannelSetSync(stream, BASS_SYNC_META, 0, NewMeta, nullptr);
  bass->ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, NewSong, nullptr);
  bass->ChannelSetSync(stream, BASS_SYNC_STALL, 0, Stalled, nullptr);
  ArmMeter(stream, 1);
  if (!bass->ChannelPlay(stream, false))
    modLog.Error("Cannot play %s: BASS error %d", url.c_str(), bass->ErrorGetCode());
}
