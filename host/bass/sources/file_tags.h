// The tag blocks of an MP3 file that BASS_ChannelGetTags hands out: ID3v1
// and ID3v2 raw, APE as "key=value" texts. Found by TagLib (Debian's
// libtag1-dev); the blocks themselves are the file's bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sources/byte_source.h"

namespace hostbass {

// BASS_TAG_ type to its block, for the tags the file has. Reads a source
// that is all there (a file or memory) and puts it back at 0.
std::map<uint32_t, std::string> ReadMp3Tags(ByteSource& bytes);

} // namespace hostbass
