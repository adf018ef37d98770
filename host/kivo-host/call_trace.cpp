#include "call_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bass/bass_types.h"

namespace {

struct Name {
  // Negative constants are held in their unsigned form, so a search must cast its key the same
  // way: BASS_ERROR_UNKNOWN, which is -1, is stored as 0xFFFFFFFF.
  uint32_t value;
  const char* name;
};
// The header's own name beside its value: never a number typed twice.
#define NAMED(macro)                                                                               \
  Name { static_cast<uint32_t>(macro), #macro }

// A kind of number that BASS names. The bits in `valueMask` hold one value,
// named whole (or a count, when it has no name); the other bits are flags,
// named one by one (an entry that covers several bits comes before the
// entries of its parts).
struct Family {
  // Zero makes a family of flags alone and kWhole one of single values alone; a mask between them
  // splits one number into a value and its flags.
  uint32_t valueMask;
  // Only a view: the array behind it must outlive the family, as the constant tables here do.
  std::span<const Name> names;
};

// A code that is absent here still prints, as its bare number.
const Name kErrors[] = {
    NAMED(BASS_OK),
    NAMED(BASS_ERROR_MEM),
    NAMED(BASS_ERROR_FILEOPEN),
    NAMED(BASS_ERROR_DRIVER),
    NAMED(BASS_ERROR_BUFLOST),
    NAMED(BASS_ERROR_HANDLE),
    NAMED(BASS_ERROR_FORMAT),
    NAMED(BASS_ERROR_POSITION),
    NAMED(BASS_ERROR_INIT),
    NAMED(BASS_ERROR_START),
    NAMED(BASS_ERROR_SSL),
    NAMED(BASS_ERROR_REINIT),
    NAMED(BASS_ERROR_ALREADY),
    NAMED(BASS_ERROR_NOTAUDIO),
    NAMED(BASS_ERROR_NOCHAN),
    NAMED(BASS_ERROR_ILLTYPE),
    NAMED(BASS_ERROR_ILLPARAM),
    NAMED(BASS_ERROR_NO3D),
    NAMED(BASS_ERROR_NOEAX),
    NAMED(BASS_ERROR_DEVICE),
    NAMED(BASS_ERROR_NOPLAY),
    NAMED(BASS_ERROR_FREQ),
    NAMED(BASS_ERROR_NOTFILE),
    NAMED(BASS_ERROR_NOHW),
    NAMED(BASS_ERROR_EMPTY),
    NAMED(BASS_ERROR_NONET),
    NAMED(BASS_ERROR_CREATE),
    NAMED(BASS_ERROR_NOFX),
    NAMED(BASS_ERROR_NOTAVAIL),
    NAMED(BASS_ERROR_DECODE),
    NAMED(BASS_ERROR_DX),
    NAMED(BASS_ERROR_TIMEOUT),
    NAMED(BASS_ERROR_FILEFORM),
    NAMED(BASS_ERROR_SPEAKER),
    NAMED(BASS_ERROR_VERSION),
    NAMED(BASS_ERROR_CODEC),
    NAMED(BASS_ERROR_ENDED),
    NAMED(BASS_ERROR_BUSY),
    NAMED(BASS_ERROR_UNSTREAMABLE),
    NAMED(BASS_ERROR_PROTOCOL),
    NAMED(BASS_ERROR_DENIED),
    NAMED(BASS_ERROR_UNKNOWN),
};

// Searched with kWhole, so an option without an entry prints as a decimal number.
const Name kConfigs[] = {
    NAMED(BASS_CONFIG_BUFFER),          NAMED(BASS_CONFIG_UPDATEPERIOD),
    NAMED(BASS_CONFIG_GVOL_SAMPLE),     NAMED(BASS_CONFIG_GVOL_STREAM),
    NAMED(BASS_CONFIG_GVOL_MUSIC),      NAMED(BASS_CONFIG_CURVE_VOL),
    NAMED(BASS_CONFIG_CURVE_PAN),       NAMED(BASS_CONFIG_FLOATDSP),
    NAMED(BASS_CONFIG_3DALGORITHM),     NAMED(BASS_CONFIG_NET_TIMEOUT),
    NAMED(BASS_CONFIG_NET_BUFFER),      NAMED(BASS_CONFIG_PAUSE_NOPLAY),
    NAMED(BASS_CONFIG_NET_PREBUF),      NAMED(BASS_CONFIG_NET_AGENT),
    NAMED(BASS_CONFIG_NET_PROXY),       NAMED(BASS_CONFIG_NET_PASSIVE),
    NAMED(BASS_CONFIG_NET_PLAYLIST),    NAMED(BASS_CONFIG_MUSIC_VIRTUAL),
    NAMED(BASS_CONFIG_VERIFY),          NAMED(BASS_CONFIG_UPDATETHREADS),
    NAMED(BASS_CONFIG_DEV_BUFFER),      NAMED(BASS_CONFIG_DEV_DEFAULT),
    NAMED(BASS_CONFIG_NET_READTIMEOUT), NAMED(BASS_CONFIG_HANDLES),
    NAMED(BASS_CONFIG_UNICODE),         NAMED(BASS_CONFIG_SRC),
    NAMED(BASS_CONFIG_SRC_SAMPLE),      NAMED(BASS_CONFIG_FLOAT),
    NAMED(BASS_CONFIG_NET_SEEK),        NAMED(BASS_CONFIG_NET_PLAYLIST_DEPTH),
    NAMED(BASS_CONFIG_NET_PREBUF_WAIT), NAMED(BASS_CONFIG_LIBSSL),
    NAMED(BASS_CONFIG_NET_META),        NAMED(BASS_CONFIG_NET_RESTRATE),
    NAMED(BASS_CONFIG_NORAMP),
};

// The options whose pointer is a text.
const Name kTextConfigs[] = {
    NAMED(BASS_CONFIG_NET_AGENT),
    NAMED(BASS_CONFIG_NET_PROXY),
    NAMED(BASS_CONFIG_LIBSSL),
};

const Name kDeviceFlags[] = {
    NAMED(BASS_DEVICE_8BITS),    NAMED(BASS_DEVICE_MONO),      NAMED(BASS_DEVICE_3D),
    NAMED(BASS_DEVICE_16BITS),   NAMED(BASS_DEVICE_REINIT),    NAMED(BASS_DEVICE_LATENCY),
    NAMED(BASS_DEVICE_SPEAKERS), NAMED(BASS_DEVICE_NOSPEAKER), NAMED(BASS_DEVICE_FREQ),
    NAMED(BASS_DEVICE_STEREO),
};

// BASS_SAMPLE_OVER_DIST covers the bits of both BASS_SAMPLE_OVER_VOL and BASS_SAMPLE_OVER_POS, so
// it has to stand before them; otherwise Spell would name the two parts instead.
const Name kSampleFlags[] = {
    NAMED(BASS_SAMPLE_8BITS),    NAMED(BASS_SAMPLE_MONO),     NAMED(BASS_SAMPLE_LOOP),
    NAMED(BASS_SAMPLE_3D),       NAMED(BASS_SAMPLE_SOFTWARE), NAMED(BASS_SAMPLE_MUTEMAX),
    NAMED(BASS_SAMPLE_FX),       NAMED(BASS_SAMPLE_FLOAT),    NAMED(BASS_SAMPLE_OVER_DIST),
    NAMED(BASS_SAMPLE_OVER_VOL), NAMED(BASS_SAMPLE_OVER_POS), NAMED(BASS_UNICODE),
};

const Name kStreamFlags[] = {
    NAMED(BASS_SAMPLE_8BITS),    NAMED(BASS_SAMPLE_MONO),     NAMED(BASS_SAMPLE_LOOP),
    NAMED(BASS_SAMPLE_3D),       NAMED(BASS_SAMPLE_SOFTWARE), NAMED(BASS_SAMPLE_FX),
    NAMED(BASS_SAMPLE_FLOAT),    NAMED(BASS_STREAM_PRESCAN),  NAMED(BASS_STREAM_AUTOFREE),
    NAMED(BASS_STREAM_RESTRATE), NAMED(BASS_STREAM_BLOCK),    NAMED(BASS_STREAM_DECODE),
    NAMED(BASS_STREAM_STATUS),   NAMED(BASS_UNICODE),
};

const Name kMusicFlags[] = {
    NAMED(BASS_MUSIC_FLOAT),      NAMED(BASS_MUSIC_MONO),      NAMED(BASS_MUSIC_LOOP),
    NAMED(BASS_MUSIC_3D),         NAMED(BASS_MUSIC_FX),        NAMED(BASS_MUSIC_AUTOFREE),
    NAMED(BASS_MUSIC_DECODE),     NAMED(BASS_MUSIC_PRESCAN),   NAMED(BASS_MUSIC_RAMP),
    NAMED(BASS_MUSIC_RAMPS),      NAMED(BASS_MUSIC_SURROUND),  NAMED(BASS_MUSIC_SURROUND2),
    NAMED(BASS_MUSIC_FT2MOD),     NAMED(BASS_MUSIC_PT1MOD),    NAMED(BASS_MUSIC_POSRESET),
    NAMED(BASS_MUSIC_NONINTER),   NAMED(BASS_MUSIC_STOPBACK),  NAMED(BASS_MUSIC_NOSAMPLE),
    NAMED(BASS_MUSIC_POSRESETEX), NAMED(BASS_MUSIC_SINCINTER), NAMED(BASS_UNICODE),
};

const Name kSampleChannelFlags[] = {NAMED(BASS_SAMCHAN_NEW), NAMED(BASS_SAMCHAN_STREAM)};

const Name kLevelFlags[] = {
    NAMED(BASS_LEVEL_MONO),   NAMED(BASS_LEVEL_STEREO),   NAMED(BASS_LEVEL_RMS),
    NAMED(BASS_LEVEL_VOLPAN), NAMED(BASS_LEVEL_NOREMOVE),
};

const Name kAttributes[] = {
    NAMED(BASS_ATTRIB_FREQ),          NAMED(BASS_ATTRIB_VOL),
    NAMED(BASS_ATTRIB_PAN),           NAMED(BASS_ATTRIB_EAXMIX),
    NAMED(BASS_ATTRIB_NOBUFFER),      NAMED(BASS_ATTRIB_VBR),
    NAMED(BASS_ATTRIB_CPU),           NAMED(BASS_ATTRIB_SRC),
    NAMED(BASS_ATTRIB_NET_RESUME),    NAMED(BASS_ATTRIB_SCANINFO),
    NAMED(BASS_ATTRIB_NORAMP),        NAMED(BASS_ATTRIB_BITRATE),
    NAMED(BASS_ATTRIB_BUFFER),        NAMED(BASS_ATTRIB_GRANULE),
    NAMED(BASS_ATTRIB_USER),          NAMED(BASS_ATTRIB_TAIL),
    NAMED(BASS_ATTRIB_PUSH_LIMIT),    NAMED(BASS_ATTRIB_DOWNLOADPROC),
    NAMED(BASS_ATTRIB_VOLDSP),        NAMED(BASS_ATTRIB_VOLDSP_PRIORITY),
    NAMED(BASS_ATTRIB_MUSIC_AMPLIFY), NAMED(BASS_ATTRIB_MUSIC_PANSEP),
    NAMED(BASS_ATTRIB_MUSIC_PSCALER), NAMED(BASS_ATTRIB_MUSIC_BPM),
    NAMED(BASS_ATTRIB_MUSIC_SPEED),   NAMED(BASS_ATTRIB_MUSIC_VOL_GLOBAL),
    NAMED(BASS_ATTRIB_MUSIC_ACTIVE),
};

// Modes in the low bits, flags above.
const Name kPositions[] = {
    NAMED(BASS_POS_BYTE),   NAMED(BASS_POS_MUSIC_ORDER), NAMED(BASS_POS_OGG),
    NAMED(BASS_POS_END),    NAMED(BASS_POS_LOOP),        NAMED(BASS_POS_FLUSH),
    NAMED(BASS_POS_RESET),  NAMED(BASS_POS_RELATIVE),    NAMED(BASS_POS_INEXACT),
    NAMED(BASS_POS_DECODE), NAMED(BASS_POS_DECODETO),    NAMED(BASS_POS_SCAN),
};

const Name kSyncs[] = {
    NAMED(BASS_SYNC_POS),      NAMED(BASS_SYNC_MUSICINST), NAMED(BASS_SYNC_END),
    NAMED(BASS_SYNC_MUSICFX),  NAMED(BASS_SYNC_META),      NAMED(BASS_SYNC_SLIDE),
    NAMED(BASS_SYNC_STALL),    NAMED(BASS_SYNC_DOWNLOAD),  NAMED(BASS_SYNC_FREE),
    NAMED(BASS_SYNC_MUSICPOS), NAMED(BASS_SYNC_SETPOS),    NAMED(BASS_SYNC_OGG_CHANGE),
    NAMED(BASS_SYNC_ATTRIB),   NAMED(BASS_SYNC_DEV_FAIL),  NAMED(BASS_SYNC_DEV_FORMAT),
    NAMED(BASS_SYNC_THREAD),   NAMED(BASS_SYNC_MIXTIME),   NAMED(BASS_SYNC_ONETIME),
};

const Name kActive[] = {
    NAMED(BASS_ACTIVE_STOPPED), NAMED(BASS_ACTIVE_PLAYING),       NAMED(BASS_ACTIVE_STALLED),
    NAMED(BASS_ACTIVE_PAUSED),  NAMED(BASS_ACTIVE_PAUSED_DEVICE),
};

const Name kTags[] = {
    NAMED(BASS_TAG_ID3),           NAMED(BASS_TAG_ID3V2),        NAMED(BASS_TAG_OGG),
    NAMED(BASS_TAG_HTTP),          NAMED(BASS_TAG_ICY),          NAMED(BASS_TAG_META),
    NAMED(BASS_TAG_APE),           NAMED(BASS_TAG_MP4),          NAMED(BASS_TAG_VENDOR),
    NAMED(BASS_TAG_WAVEFORMAT),    NAMED(BASS_TAG_RIFF_INFO),    NAMED(BASS_TAG_MUSIC_NAME),
    NAMED(BASS_TAG_MUSIC_MESSAGE), NAMED(BASS_TAG_MUSIC_ORDERS), NAMED(BASS_TAG_MUSIC_AUTH),
};

const Name kFilePositions[] = {
    NAMED(BASS_FILEPOS_CURRENT),   NAMED(BASS_FILEPOS_DOWNLOAD),  NAMED(BASS_FILEPOS_END),
    NAMED(BASS_FILEPOS_START),     NAMED(BASS_FILEPOS_CONNECTED), NAMED(BASS_FILEPOS_BUFFER),
    NAMED(BASS_FILEPOS_SOCKET),    NAMED(BASS_FILEPOS_ASYNCBUF),  NAMED(BASS_FILEPOS_SIZE),
    NAMED(BASS_FILEPOS_BUFFERING), NAMED(BASS_FILEPOS_AVAILABLE),
};

const Name kEffects[] = {
    NAMED(BASS_FX_DX8_CHORUS),      NAMED(BASS_FX_DX8_COMPRESSOR), NAMED(BASS_FX_DX8_DISTORTION),
    NAMED(BASS_FX_DX8_ECHO),        NAMED(BASS_FX_DX8_FLANGER),    NAMED(BASS_FX_DX8_GARGLE),
    NAMED(BASS_FX_DX8_I3DL2REVERB), NAMED(BASS_FX_DX8_PARAMEQ),    NAMED(BASS_FX_DX8_REVERB),
    NAMED(BASS_FX_VOLUME),
};

// Flags on a length of bytes.
const Name kEndFlags[] = {NAMED(BASS_STREAMPROC_END)};
// No entry lies within the length bits, so the length itself prints as a count.
const Name kDataFlags[] = {NAMED(BASS_DATA_FLOAT), NAMED(BASS_DATA_FIXED)};
// A length with BASS_DATA_FFT256's bit is an FFT size, with the FFT's flags.
const Name kFftLengths[] = {
    NAMED(BASS_DATA_FFT256),       NAMED(BASS_DATA_FFT512),       NAMED(BASS_DATA_FFT1024),
    NAMED(BASS_DATA_FFT2048),      NAMED(BASS_DATA_FFT4096),      NAMED(BASS_DATA_FFT8192),
    NAMED(BASS_DATA_FFT16384),     NAMED(BASS_DATA_FFT32768),     NAMED(BASS_DATA_FFT_INDIVIDUAL),
    NAMED(BASS_DATA_FFT_NOWINDOW), NAMED(BASS_DATA_FFT_REMOVEDC), NAMED(BASS_DATA_FFT_COMPLEX),
    NAMED(BASS_DATA_FFT_NYQUIST),
};
// The FFT bit belongs to the value together with the low four bits that tell the sizes apart, so a
// size is found as one name and the bits above those four remain flags.
constexpr uint32_t kFftSizes = BASS_DATA_FFT256 | 0xF;

// The tags that are a list of texts, each ended by a NUL, the list by an
// empty one.
const Name kTagLists[] = {NAMED(BASS_TAG_OGG), NAMED(BASS_TAG_HTTP), NAMED(BASS_TAG_ICY),
                          NAMED(BASS_TAG_APE), NAMED(BASS_TAG_MP4),  NAMED(BASS_TAG_RIFF_INFO)};

// Every bit belongs to the value, so Spell finds no flags and Find rules out no entry.
constexpr uint32_t kWhole = ~0u;
// The value fields: every bit below the family's lowest flag.
constexpr uint32_t kPositionModes = BASS_POS_FLUSH - 1;
constexpr uint32_t kSyncTypes = BASS_SYNC_THREAD - 1;
// A length of 4096 with BASS_DATA_FLOAT set splits into the count 4096 and one flag, and prints as
// 4096|BASS_DATA_FLOAT.
constexpr uint32_t kDataLengths = BASS_DATA_FIXED - 1;

// The stream procedures that are no procedure.
const struct {
  // Compared as an address only; these markers are not called here.
  STREAMPROC* proc;
  const char* name;
} kStreamProcs[] = {
    {STREAMPROC_DUMMY, "STREAMPROC_DUMMY"},
    {STREAMPROC_PUSH, "STREAMPROC_PUSH"},
    {STREAMPROC_DEVICE, "STREAMPROC_DEVICE"},
    {STREAMPROC_DEVICE_3D, "STREAMPROC_DEVICE_3D"},
};

// What a parameter (or, with the parameter "", a result) means where its
// type alone does not tell: null `function` for every function.
enum class As {
  kHex,
  kNames,
  kError,
  kFile,
  kConfigPointer,
  kStreamProc,
  kDataLength,
  kLevel,
  kTags
};
// One rule for showing a value. Value reads it after the C++ type has already chosen between
// floating point, pointer and integer, so a kind meant for pointers has no effect on an integer,
// and the other way round.
struct Meaning {
  const char* function; // without the BASS_ prefix
  const char* parameter;
  As as;
  // Read only for kNames. The other kinds leave it empty; kDataLength picks its family from the
  // value itself.
  Family family{};
};

// The strings must match the names in bass_functions.def exactly. A row that matches nothing
// raises no error: the value just falls back to the plain form of its type. When adding a
// parameter name that several functions use with different meanings, as "flags" and "type" are,
// give each function its own row.
const Meaning kMeanings[] = {
    {nullptr, "handle", As::kHex},
    {nullptr, "chan", As::kHex},
    {nullptr, "dsp", As::kHex},
    {nullptr, "fx", As::kHex},
    {nullptr, "sync", As::kHex},
    {nullptr, "attrib", As::kNames, {kWhole, kAttributes}},
    {nullptr, "option", As::kNames, {kWhole, kConfigs}},
    {nullptr, "file", As::kFile},
    {"StreamCreate", "", As::kHex},
    {"StreamCreateFile", "", As::kHex},
    {"StreamCreateURL", "", As::kHex},
    {"SampleCreate", "", As::kHex},
    {"SampleLoad", "", As::kHex},
    {"SampleGetChannel", "", As::kHex},
    {"MusicLoad", "", As::kHex},
    {"ChannelSetSync", "", As::kHex},
    {"ChannelSetFX", "", As::kHex},
    {"ChannelSetDSP", "", As::kHex},
    {"ErrorGetCode", "", As::kError},
    {"GetVersion", "", As::kHex},
    {"StreamPutData", "length", As::kNames, {~BASS_STREAMPROC_END, kEndFlags}},
    {"ChannelGetData", "length", As::kDataLength},
    {"ChannelGetLevel", "", As::kLevel},
    {"ChannelGetTags", "", As::kTags},
    {"ChannelIsActive", "", As::kNames, {kWhole, kActive}},
    {"Init", "flags", As::kNames, {0, kDeviceFlags}},
    {"StreamCreate", "flags", As::kNames, {0, kStreamFlags}},
    {"StreamCreate", "proc", As::kStreamProc},
    {"StreamCreateFile", "flags", As::kNames, {0, kStreamFlags}},
    {"StreamCreateURL", "flags", As::kNames, {0, kStreamFlags}},
    {"ChannelFlags", "flags", As::kNames, {0, kStreamFlags}},
    {"ChannelFlags", "mask", As::kNames, {0, kStreamFlags}},
    {"ChannelFlags", "", As::kNames, {0, kStreamFlags}},
    {"SampleCreate", "flags", As::kNames, {0, kSampleFlags}},
    {"SampleLoad", "flags", As::kNames, {0, kSampleFlags}},
    {"MusicLoad", "flags", As::kNames, {0, kMusicFlags}},
    {"SampleGetChannel", "flags", As::kNames, {0, kSampleChannelFlags}},
    {"ChannelGetLevelEx", "flags", As::kNames, {0, kLevelFlags}},
    {"ChannelGetLength", "mode", As::kNames, {kPositionModes, kPositions}},
    {"ChannelGetPosition", "mode", As::kNames, {kPositionModes, kPositions}},
    {"ChannelSetPosition", "mode", As::kNames, {kPositionModes, kPositions}},
    {"ChannelSetSync", "type", As::kNames, {kSyncTypes, kSyncs}},
    {"ChannelSetFX", "type", As::kNames, {kWhole, kEffects}},
    {"ChannelGetTags", "tags", As::kNames, {kWhole, kTags}},
    {"StreamGetFilePosition", "mode", As::kNames, {kWhole, kFilePositions}},
    {"SetConfigPtr", "value", As::kConfigPointer},
    {"GetConfigPtr", "", As::kConfigPointer},
};

std::string Hex(uint64_t value) {
  // Room for the prefix, the 16 digits of a full 64-bit value and the NUL.
  char text[24];
  snprintf(text, sizeof text, "%#" PRIx64, value);
  return value == 0 ? "0" : text;
}

// Returns the first entry equal to `value`, or null. Entries with bits outside `mask` are flags
// and cannot name the value part; callers cut `value` to the mask beforehand.
const Name* Find(std::span<const Name> names, uint32_t value, uint32_t mask) {
  for (const Name& n : names)
    if ((n.value & ~mask) == 0 && n.value == value) return &n;
  return nullptr;
}

// Writes the value part first and then the flags, joined by '|'. BASS_POS_BYTE, which is 0, with
// BASS_POS_FLUSH becomes BASS_POS_BYTE|BASS_POS_FLUSH, while a family with mask 0 has no value
// part and starts at the flags.
std::string Spell(uint32_t value, const Family& family) {
  std::string text;
  uint32_t flags = value & ~family.valueMask;
  // With mask 0 the value part would be 0 for every number, and a needless "0" would stand before
  // the flags.
  if (family.valueMask != 0) {
    const Name* whole = Find(family.names, value & family.valueMask, family.valueMask);
    text = whole != nullptr ? whole->name : std::to_string(value & family.valueMask);
  }
  for (const Name& n : family.names) {
    // A zero entry would match any number, and an entry with value bits belongs to the part
    // already written. An entry of several bits counts only when all of them are still set.
    if (n.value == 0 || (n.value & family.valueMask) != 0 || (flags & n.value) != n.value) continue;
    if (!text.empty()) text += '|';
    text += n.name;
    // Taking the bits away keeps the entries for their parts from being named again further down
    // the table.
    flags &= ~n.value;
  }
  // Bits without a name are kept as one hexadecimal remainder, so nothing in the number is lost
  // from the text.
  if (flags != 0) {
    if (!text.empty()) text += '|';
    text += Hex(flags);
  }
  // Empty only when there is no value part and no flag is set.
  return text.empty() ? "0" : text;
}

// A text as C would write it, cut after 120 bytes.
std::string Quote(const char* text) {
  if (text == nullptr) return "null";
  std::string quoted = "\"";
  size_t n = 0;
  // The limit counts bytes read, not characters written: an escaped byte takes up to four
  // characters, so the result can be longer than 120.
  for (; text[n] != '\0' && n < 120; ++n) {
    // Made unsigned first, since a plain char may be signed and bytes from 0x80 up would then
    // print as negative numbers. The bytes of a UTF-8 character are each escaped on their own.
    unsigned char c = static_cast<unsigned char>(text[n]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  // The loop stopped at the limit if the text goes on here; a text of exactly 120 bytes gets no
  // dots.
  if (text[n] != '\0') quoted += "...";
  return quoted;
}

std::string Address(uint64_t raw) { return raw == 0 ? "null" : Hex(raw); }

// {"first", "second"}: every text of a tag list, up to 64 of them.
std::string QuoteList(const char* list) {
  if (list == nullptr) return "null";
  std::string text = "{";
  int count = 0;
  // Steps by each text's full length and its NUL, even where Quote cuts it, so the next text
  // starts at the right byte. An empty list gives {}.
  for (; *list != '\0' && count < 64; list += strlen(list) + 1, ++count)
    text += (count > 0 ? ", " : "") + Quote(list);
  return text + (*list != '\0' ? ", ...}" : "}");
}

// A level: the left channel's in the low half, the right one's in the high.
std::string Level(uint32_t level) {
  // Failure has to be tested before splitting, or it would read as both channels at 65535.
  if (level == UINT32_MAX) return "-1";
  // For example 0x40008000 gives left 32768 right 16384.
  return "left " + std::to_string(level & 0xFFFF) + " right " + std::to_string(level >> 16);
}

// The call being told, with its parameters' names as the table spells them.
struct Told {
  // A reference, so a Told must not outlive the call it describes.
  const BassStubCall& call;
  // Spelled as in kRows, without the BASS_ prefix, because MeaningOf compares it with the names in
  // kMeanings.
  std::string_view function;
  std::vector<std::string_view> parameters;

  // The raw argument named `name`, if the function takes one.
  const uint64_t* Argument(std::string_view name) const {
    // Stops at the shorter of the two counts, so a name without a passed argument is reported as
    // absent.
    for (size_t i = 0; i < parameters.size() && i < size_t(call.argCount); ++i)
      if (parameters[i] == name) return &call.args[i];
    return nullptr;
  }
};

// A row for this very function wins at once; a row for every function is only remembered and
// returned at the end, so the order of the two in the table does not matter. Null means that the
// type alone decides. An empty `parameter` stands for the result and matches only the rows written
// that way.
const Meaning* MeaningOf(std::string_view function, std::string_view parameter) {
  const Meaning* general = nullptr;
  for (const Meaning& m : kMeanings) {
    if (m.parameter != parameter) continue;
    // The null test comes first because comparing a null name with a string_view would read
    // through it.
    if (m.function != nullptr && m.function == function) return &m;
    if (m.function == nullptr) general = &m;
  }
  return general;
}

// A pointer that is a text only with some arguments beside it: a file name
// unless `mem` says memory or the flags say UTF-16, an option's pointer for
// the options that take texts.
bool IsText(const Told& told, As as) {
  // Without a "mem" argument nothing says what the pointer leads to, so it is not read. UTF-16 is
  // left out because its zero bytes would end the text early.
  if (as == As::kFile) {
    const uint64_t* mem = told.Argument("mem");
    const uint64_t* flags = told.Argument("flags");
    return mem != nullptr && *mem == 0 && (flags == nullptr || (*flags & BASS_UNICODE) == 0);
  }
  // Reached for kConfigPointer. Other options may pass a pointer that is no text, so only those
  // listed in kTextConfigs are read through it.
  const uint64_t* option = told.Argument("option");
  return option != nullptr && Find(kTextConfigs, static_cast<uint32_t>(*option), kWhole);
}

// Turns one raw argument or result of type T into text. The branches are chosen at compile time,
// so each type compiles only the code that suits it; the meaning is looked up at run time and
// refines the form. Floating point ignores the meaning, a pointer is read through only when it is
// known to be a text or a tag list, and integers without a meaning print in decimal.
template <class T> std::string Value(const Told& told, uint64_t raw, std::string_view parameter) {
  const Meaning* meaning = MeaningOf(told.function, parameter);
  // The fallback kind is a placeholder: every test below also asks for a non-null meaning before
  // it trusts `as`.
  const As as = meaning != nullptr ? meaning->as : As::kNames;
  if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(BassStubDecode<T>(raw)));
    return text;
  } else if constexpr (std::is_pointer_v<T>) {
    // Tested before the plain address, so a marker is shown by its name; an ordinary procedure
    // matches none and goes on to Address.
    if (meaning != nullptr && as == As::kStreamProc) {
      for (const auto& p : kStreamProcs)
        if (reinterpret_cast<uintptr_t>(p.proc) == raw) return p.name;
    }
    if (meaning != nullptr && as == As::kTags) {
      // The result's layout depends on the kind of tags that was asked for, so that argument is
      // looked up again here. Kinds that are no list of texts go on to the tests below.
      const uint64_t* tags = told.Argument("tags");
      if (tags != nullptr && Find(kTagLists, static_cast<uint32_t>(*tags), kWhole))
        return QuoteList(reinterpret_cast<const char*>(static_cast<uintptr_t>(raw)));
    }
    // A const char* is a text whatever its meaning; other pointer types need a meaning whose
    // neighbouring arguments confirm it.
    bool text =
        std::is_same_v<T, const char*> ||
        (meaning != nullptr && (as == As::kFile || as == As::kConfigPointer) && IsText(told, as));
    return text ? Quote(reinterpret_cast<const char*>(static_cast<uintptr_t>(raw))) : Address(raw);
  } else {
    const T value = BassStubDecode<T>(raw);
    // Narrowed to 32 bits first, so a negative value does not spread its sign over 64 bits and
    // print 16 digits.
    if (meaning != nullptr && as == As::kHex) return Hex(static_cast<uint32_t>(value));
    if (meaning != nullptr && as == As::kError) return DescribeBassError(static_cast<int>(value));
    if (meaning != nullptr && as == As::kNames)
      return Spell(static_cast<uint32_t>(value), meaning->family);
    if (meaning != nullptr && as == As::kLevel) return Level(static_cast<uint32_t>(value));
    if (meaning != nullptr && as == As::kDataLength) {
      // The same parameter holds either a byte count or an FFT size. The FFT bit decides which
      // family applies, as it would otherwise be counted as an unknown flag.
      const uint32_t length = static_cast<uint32_t>(value);
      return (length & BASS_DATA_FFT256) != 0 ? Spell(length, {kFftSizes, kFftLengths})
                                              : Spell(length, {kDataLengths, kDataFlags});
    }
    // BASS's -1, for failed positions and "any" arguments, as BASS writes it.
    if (std::is_signed_v<T> || value == static_cast<T>(-1))
      return std::to_string(static_cast<long long>(static_cast<std::make_signed_t<T>>(value)));
    // Reached by unsigned types alone, for values other than their maximum, which is shown as -1
    // above.
    return std::to_string(static_cast<unsigned long long>(value));
  }
}

// Adds "name value", with a comma before all but the first, so the pieces must be added in order.
void Append(std::string& text, size_t index, std::string_view parameter, const std::string& value) {
  if (index > 0) text += ", ";
  text += parameter;
  text += ' ';
  text += value;
}

template <class F> struct Teller;
// Splits a function type into its result and parameter types, so that each raw argument can be
// decoded by its own type.
template <class R, class... A> struct Teller<R(A...)> {
  static std::string Tell(const Told& told) {
    return Arguments(told, std::index_sequence_for<A...>{}) + Result(told);
  }

  // The comma fold runs from left to right, which keeps the parameters in order. It indexes
  // `parameters` and the raw arguments without a check, so there must be one name for each type;
  // both come from the same parameter list in the table. A function without parameters gives "()".
  template <size_t... I> static std::string Arguments(const Told& told, std::index_sequence<I...>) {
    std::string text = "(";
    (Append(text, I, told.parameters[I], Value<A>(told, told.call.args[I], told.parameters[I])),
     ...);
    text += ')';
    return text;
  }

  static std::string Result(const Told& told) {
    // There is no value to decode for void, and Value<void> would not compile. The text then ends
    // at the closing parenthesis.
    if constexpr (std::is_void_v<R>) {
      return "";
    } else {
      std::string text = " = ";
      text += Value<R>(told, told.call.result, "");
      // An error is added beside the result and does not replace it, so a failed call shows both.
      if (told.call.error != BASS_OK) {
        text += ", error ";
        text += DescribeBassError(told.call.error);
      }
      return text;
    }
  }
};

// Each row of the table: its name, its parameter list as written there, and
// the teller of its parameter and result types.
struct Row {
  const char* name;
  const char* parameters;
  // Functions of the same signature share one Tell, so it can't know which function it serves and
  // has to learn that from Told.
  std::string (*tell)(const Told&);
};

// Including the .def file expands every entry into a row, so row numbers follow the order of that
// file and call.index must count in the same order. BASS_FUNCTION passes its parameter list twice,
// and the row is built from the second, the one an adapted entry gives separately. Stringized,
// that list becomes the names; put after R, it forms the function type for Teller.
const Row kRows[] = {
#define BASS_FUNCTION(R, name, params, args)                                                       \
  BASS_FUNCTION_ADAPTED(R, name, params, args, params, args)
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  {#name, #bassParams, &Teller<R bassParams>::Tell},
#include "bass/bass_functions.def"
};

// "(DWORD handle, float* levels)" -> {"handle", "levels"}; "(void)" -> {}.
std::vector<std::string_view> ParameterNames(std::string_view list) {
  std::vector<std::string_view> names;
  // Drops the outer parentheses, which the list must have. The views point into the row's string
  // literal, so they stay valid after this returns.
  list = list.substr(1, list.size() - 2);
  if (list == "void") return names;
  auto isName = [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  while (!list.empty()) {
    // Splits at every comma, so a parameter's type must not contain one itself.
    size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    size_t end = one.size();
    // Skips whatever follows the name, then the loop below walks back over the name: "float*
    // levels" gives "levels". The name must be the last word, since an unnamed parameter would
    // yield a word of its type.
    while (end > 0 && !isName(one[end - 1]))
      --end;
    size_t start = end;
    while (start > 0 && isName(one[start - 1]))
      --start;
    names.push_back(one.substr(start, end - start));
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
  }
  return names;
}

} // namespace

// call.name must not be null. It starts the text, while the row's own name is the one used to look
// up meanings.
std::string DescribeBassCall(const BassStubCall& call) {
  std::string text = call.name;
  // The sign is tested before the cast, and an index outside the table gives the name with "(...)"
  // because the types of the arguments are then unknown.
  if (call.index < 0 || size_t(call.index) >= std::size(kRows)) return text + "(...)";
  const Row& row = kRows[call.index];
  // The Told is a temporary that lives until `tell` has returned its finished string.
  text += row.tell(Told{call, row.name, ParameterNames(row.parameters)});
  return text;
}

// Gives the number and, if it has one, the name, so code 5 becomes "5 BASS_ERROR_HANDLE". The cast
// matches the unsigned form in kErrors, which lets -1 find its name too.
std::string DescribeBassError(int code) {
  std::string text = std::to_string(code);
  if (const Name* name = Find(kErrors, static_cast<uint32_t>(code), kWhole)) {
    text += ' ';
    text += name->name;
  }
  return text;
}

std::string DescribeTime(uint64_t frames, uint32_t rate) {
  char text[48];
  snprintf(text, sizeof text, "at %.1f ms", rate != 0 ? 1000.0 * double(frames) / rate : 0.0);
  return text;
}

std::string DescribeBassCallback(const BassStubCallback& callback) {
  const std::string kind = callback.kind;
  if (kind == "stream") return "stream " + Hex(callback.channel) + " calls its procedure";
  return kind + " " + Hex(callback.handle) + (kind == "sync" ? " fires on " : " runs on ") +
         Hex(callback.channel);
}
