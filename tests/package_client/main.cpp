#include <bass/bass_client.h>

#include <cstdio>

// Without a loader in the process there is no interface to get.
int main() {
  BASS* bass = GetBassInterface();
  printf("BASS interface: %s\n", bass != nullptr ? "found" : "not there");
  return bass == nullptr ? 0 : 1;
}
