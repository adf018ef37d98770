#include "kit/mod_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bounded copy that always leaves the field terminated; a longer text is cut.
template <size_t N> void CopyField(char (&field)[N], const char* text) {
  strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

} // namespace

ModInfo::ModInfo(const char* id, const char* name, const char* version, const char* author) {
  CopyField(this->id, id);
  CopyField(this->name, name);
  CopyField(this->version, version);
  CopyField(this->author, author);

  for (char* c = this->id; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }

  const char* text = this->version;
  if (sscanf(text, "%hu.%hu.%hu.%hu", &major, &minor, &revision, &build) == 4) return;
  if (sscanf(text, "%hu.%hu.%hu", &major, &minor, &revision) == 3) {
    build = 0;
    return;
  }
  if (sscanf(text, "%hu.%hu", &major, &minor) < 2) {
    major = static_cast<uint16_t>(atoi(text));
    // A record built outside zeroed storage would otherwise keep garbage here.
    minor = 0;
  }
  revision = 0;
  build = 0;
}
