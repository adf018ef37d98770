// The bytes of each fixture file, and what the cases may rely on in them.
#pragma once

#include <string>

namespace conformance {

// 16-bit stereo at 44100 Hz, a quarter-scale 441 Hz sine, with a LIST/INFO
// chunk (INAM, IART) after the data.
inline constexpr const char* kInfoWav = "info.wav";
inline constexpr unsigned kInfoWavFrames = 22050;
inline constexpr const char* kInfoWavTitle = "Conformance tone";
std::string InfoWav();

// The same file at a name beyond ASCII, in UTF-8 and in UTF-16.
inline constexpr const char* kWideNameWav = "tone-\xC3\xA9\xE4\xB8\xAD.wav";
inline constexpr const char16_t* kWideNameUtf16 = u"tone-\u00E9\u4E2D.wav";

// MPEG-1 Layer III, 44100 Hz mono, 40 silent frames, behind an ID3v2.3 tag
// (TIT2) and followed by an APEv2 tag (Title) and an ID3v1 tag.
inline constexpr const char* kTaggedMp3 = "tagged.mp3";
inline constexpr const char* kTaggedMp3Title = "Conformance silence";
inline constexpr unsigned kId3v2Bytes = 10 + 10 + 1 + 19; // header, frame header, encoding, text
std::string TaggedMp3();

// A chained Ogg Vorbis file of two logical bitstreams of silence, 22050 Hz
// mono, of kOggLinkSamples[0] and [1] samples, vendor kOggVendor.
inline constexpr const char* kChainedOgg = "chained.ogg";
inline constexpr unsigned kOggRate = 22050;
inline constexpr unsigned kOggLinkSamples[2] = {88 * 128, 40 * 128};
inline constexpr const char* kOggVendor = "Sonarch conformance";
std::string ChainedOgg();

// A plain 44-byte WAV header and `frames` of 16-bit stereo at 44100 Hz, the
// quarter-scale 441 Hz sine of InfoWav.
std::string PlainWav(unsigned frames);

// One silent MPEG-1 Layer III frame, 44100 Hz mono at 128 kbit/s.
std::string SilentMp3Frame();

// A text that no decoder reads as audio.
inline constexpr const char* kNotAudio = "not_audio.txt";
inline std::string NotAudio() { return std::string(4096, 'x'); }

// A playlist that the network topic writes, naming its server's file.
inline constexpr const char* kLocalPlaylist = "local.pls";

// The tree's test module (tests/support/material/module.h).
inline constexpr const char* kTinyModule = "tiny.mod";

} // namespace conformance
