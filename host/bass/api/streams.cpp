// Making and freeing streams and samples loaded from files.
#include <cerrno>
#include <string>

#include "api/api.h"
#include "api/locked_channel.h"
#include "api/samples.h"
#include "conventions.h"
#include "mixer/devices.h"
#include "mixer/sync_thread.h"
#include "net/playlist.h"
#include "net/url_stream.h"
#include "sources/decoder.h"
#include "sources/file_source.h"
#include "sources/user_streams.h"

namespace hostbass {
namespace {

// Turns files, memory, addresses and the caller's own data into channels or samples in the mixer's
// table, and answers their handles. A file passes through OpenBytes, perhaps PlaylistEntry, and
// then CreateDecodedStream, which finds a decoder and hands it to Make and Publish. SampleLoad
// shares OpenBytes and OpenDecoder but decodes everything at once. Sources move from step to step
// by unique_ptr, so whatever a later step needs from one must be read before it is passed on.
constexpr size_t kPlaylistPeek = 64 * 1024;

// A UTF-16 file name, as BASS takes it with the unicode flag, in UTF-8.
std::string Utf8Name(const char16_t* name) {
  std::string out;
  for (; *name != 0; ++name) {
    char32_t c = *name;
    // A surrogate pair makes one code point, and the ++name uses up its second half: D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Looking at name[1] stays within the string,
    // because name[0] is not the terminator.
    if (c >= 0xD800 && c < 0xDC00 && name[1] >= 0xDC00 && name[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++name - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example 0xE9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six,
      // 0x29, into the byte after it.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

} // namespace

// Sets `name` only for a file; for memory it stays as the caller had it, and `offset` is not used.
// A null result comes with the error set, so callers just return.
std::unique_ptr<ByteSource> OpenBytes(BOOL mem, const void* file, QWORD offset, QWORD length,
                                      DWORD flags, std::string& name) {
  if (file == nullptr) return Fail(BASS_ERROR_ILLPARAM, nullptr);
  if (mem) {
    // A bare pointer doesn't tell where its data ends, so memory needs a length. For a file, 0 is
    // passed on to OpenFileSource, as StreamOfEntry does.
    if (length == 0) return Fail(BASS_ERROR_ILLPARAM, nullptr);
    return MemorySource(file, length);
  }
  // The flag decides how the untyped pointer is read, so it must match what the caller passed.
  name = (flags & BASS_UNICODE) != 0 ? Utf8Name(static_cast<const char16_t*>(file))
                                     : static_cast<const char*>(file);
  std::unique_ptr<ByteSource> bytes = OpenFileSource(name.c_str(), offset, length);
  if (bytes == nullptr) return Fail(BASS_ERROR_FILEOPEN, nullptr);
  return bytes;
}

namespace {

// The first address a playlist lists, when the bytes are one.
std::optional<std::string> PlaylistEntry(ByteSource& bytes) {
  std::string text(kPlaylistPeek, '\0');
  size_t got = 0, n;
  // A read may give fewer bytes than asked for, so it repeats until the buffer is full or a read
  // gives nothing. The resize below then cuts off the unused zeros.
  while (got < text.size() && (n = bytes.Read(text.data() + got, text.size() - got)) > 0)
    got += n;
  text.resize(got);
  // The same source goes on to the decoder when this is no playlist, so it must stand at its start
  // again.
  bytes.Seek(0);
  return FirstPlaylistEntry(text);
}

// A stream of what a playlist lists: an internet stream, or a file named
// with no scheme, relative to the playlist's own folder when the playlist
// is a file. Playlists are followed one level only.
DWORD StreamOfEntry(const std::string& entry, const std::string& playlistName, DWORD flags) {
  // The flag described the caller's file name. The entry is a char string, which OpenBytes would
  // otherwise read as UTF-16.
  flags &= ~BASS_UNICODE;
  if (entry.find("://") != std::string::npos)
    return StreamCreateUrl(entry.c_str(), 0, flags, nullptr, nullptr);
  std::string path = entry;
  // The folder is kept with its slash: "b.ogg" listed in "/music/list.m3u" becomes "/music/b.ogg".
  // A playlist from memory has an empty name, so its entries stay as they are.
  if (const size_t slash = playlistName.rfind('/');
      path.front() != '/' && slash != std::string::npos)
    path.insert(0, playlistName, 0, slash + 1);
  std::string name;
  std::unique_ptr<ByteSource> bytes = OpenBytes(false, path.c_str(), 0, 0, flags, name);
  if (bytes == nullptr) return 0;
  // Going straight to the decoder, not back through StreamCreateFile, is what keeps a playlist
  // inside a playlist from being followed.
  return CreateDecodedStream(std::move(bytes), flags, std::move(name));
}

// `push`, when given, points at the same object as `source`. It doesn't own it, so callers must
// take it before they move the source in.
std::shared_ptr<Channel> Make(std::unique_ptr<PcmSource> source, ChannelInfo info,
                              PushSource* push = nullptr) {
  return std::make_shared<Channel>(TheMixer().Table().NewHandle(), std::move(source),
                                   std::move(info), push);
}

DWORD Publish(std::shared_ptr<Channel> channel) {
  // The handle is read first because the move leaves `channel` empty.
  DWORD handle = channel->Handle();
  TheMixer().Table().Insert(std::move(channel));
  return handle;
}

} // namespace

DWORD CreateDecodedStream(std::unique_ptr<ByteSource> source, DWORD flags, std::string name) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  const uint64_t fileBytes = source->Length().value_or(0);
  bool empty = false;
  std::unique_ptr<Decoder> decoder = OpenDecoder(std::move(source), empty);
  if (decoder == nullptr) return Fail(empty ? BASS_ERROR_NOTAUDIO : BASS_ERROR_FILEFORM, 0u);
  // A rate that BASS_ATTRIB_FREQ would refuse is no format BASS plays.
  if (!IsChannelRate(decoder->Rate())) return Fail(BASS_ERROR_FORMAT, 0u);
  ChannelInfo info;
  info.flags = flags & ~BASS_UNICODE;
  info.ctype = decoder->Format().ctype;
  info.origres = decoder->Format().origres;
  info.name = std::move(name);
  info.vorbisTags = decoder->Format().vorbisTags;
  info.riffTags = decoder->Format().riffTags;
  info.fileBytes = fileBytes;
  return Publish(Make(std::move(decoder), std::move(info)));
}

void FreeStream(DWORD handle) { TheMixer().Table().Free(handle); }

// On the sync thread, which nothing waits for: a transfer's thread that
// took the channel's lock could meet a caller that holds it and waits for
// that thread.
void DownloadEnded(DWORD handle) {
  CallOnSyncThread(
      [](DWORD, DWORD channel, DWORD, void*) {
        LockedChannel locked(channel);
        if (locked) locked->DownloadEnded();
      },
      0, handle, 0, nullptr);
}

DWORD Api::StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  // CreateDecodedStream checks this too, but only after the file has been opened and perhaps a
  // playlist followed.
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  std::string name;
  std::unique_ptr<ByteSource> bytes = OpenBytes(mem, file, offset, length, flags, name);
  if (bytes == nullptr) return 0;
  if (ConfigValue(BASS_CONFIG_NET_PLAYLIST) >= kNetPlaylistInFiles) {
    // Once an entry is found, its stream is the answer, even a failed one: the playlist's own
    // bytes are not tried as audio afterwards. The caller's offset and length applied to the
    // playlist and are not passed on.
    if (std::optional<std::string> entry = PlaylistEntry(*bytes))
      return StreamOfEntry(*entry, name, flags);
  }
  return CreateDecodedStream(std::move(bytes), flags, std::move(name));
}

DWORD Api::StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                           void* user) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  return StreamCreateUrl(url, offset, flags, proc, user);
}

DWORD Api::StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  // -2 and -3: a stream whose chain runs on the device's final mix, or on
  // that of its 3D channels (a device with 3D only), in the mix's format
  // (the device's rate, stereo, float); freq and chans are not used. It
  // does so while it plays.
  if (proc == STREAMPROC_DEVICE || proc == STREAMPROC_DEVICE_3D) {
    const bool of3d = proc == STREAMPROC_DEVICE_3D;
    if (of3d && !TheMixer().Has3d()) return Fail(BASS_ERROR_NO3D, 0u);
    ChannelInfo info;
    // The format below is worked out from these flags, so float has to be set before
    // SampleFormatOf is called.
    info.flags = (flags & ~(BASS_STREAM_DECODE | BASS_SAMPLE_MONO)) | BASS_SAMPLE_FLOAT;
    info.ctype = BASS_CTYPE_STREAM_DEVICE;
    info.deviceMix = of3d ? ChannelInfo::DeviceMix::k3d : ChannelInfo::DeviceMix::kAll;
    auto mix = std::make_unique<PushSource>(SampleFormatOf(TheMixer().Rate(), 2, info.flags));
    PushSource* queue = mix.get();
    return Publish(Make(std::move(mix), std::move(info), queue));
  }
  // These limits come after the device streams, which ignore both values. Rates from 1 to 1000000
  // and 1 to 8 channels pass.
  if (freq == 0 || freq > 1000000) return Fail(BASS_ERROR_FREQ, 0u);
  if (chans == 0 || chans > 8) return Fail(BASS_ERROR_ILLPARAM, 0u);
  const SampleFormat format = SampleFormatOf(freq, chans, flags);
  ChannelInfo info;
  info.flags = flags;
  if (proc == STREAMPROC_PUSH) {
    auto push = std::make_unique<PushSource>(format);
    // The channel keeps this pointer beside the source it owns, so that StreamPutData can reach
    // the queue.
    PushSource* queue = push.get();
    return Publish(Make(std::move(push), std::move(info), queue));
  }
  // The dummy stream has no data of its own: ChannelGetData runs the data
  // it is given through the stream's DSP, effects and syncs. It decodes only.
  if (proc == STREAMPROC_DUMMY) {
    if ((flags & BASS_STREAM_DECODE) == 0) return Fail(BASS_ERROR_NOTAVAIL, 0u);
    info.ctype = BASS_CTYPE_STREAM_DUMMY;
    auto given = std::make_unique<PushSource>(format);
    PushSource* queue = given.get();
    return Publish(Make(std::move(given), std::move(info), queue));
  }
  // The callback source needs the handle of its channel, so the handle is made first. Make would
  // take a new one, which is why it isn't used here.
  DWORD handle = TheMixer().Table().NewHandle();
  auto source = std::make_unique<CallbackSource>(format, handle, proc, user);
  return Publish(std::make_shared<Channel>(handle, std::move(source), std::move(info)));
}

DWORD Api::StreamPutData(DWORD handle, const void* buffer, DWORD length) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  // Dummy and device streams are built on a PushSource as well, so a non-null Push() alone doesn't
  // prove that the caller may queue data.
  if (channel->Push() == nullptr || channel->Info().ctype == BASS_CTYPE_STREAM_DUMMY ||
      channel->Info().ctype == BASS_CTYPE_STREAM_DEVICE)
    return Fail(BASS_ERROR_NOTAVAIL, kFailedDword);
  // `length` holds a byte count and the end flag together: 1000 with the flag set queues 1000
  // bytes and marks the end. A null buffer with no bytes is allowed, so the end can be sent alone.
  DWORD bytes = length & ~BASS_STREAMPROC_END;
  if (buffer == nullptr && bytes != 0) return Fail(BASS_ERROR_ILLPARAM, kFailedDword);
  return channel->Push()->Put(buffer, bytes, (length & BASS_STREAMPROC_END) != 0);
}

// Only a push file stream takes file data, and none can be made here
// (BASS_StreamCreateFileUser is not among the functions): every other
// stream is no file stream to BASS.
DWORD Api::StreamPutFileData(DWORD handle, const void*, DWORD) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  return Fail(BASS_ERROR_NOTFILE, kFailedDword);
}

BOOL Api::StreamFree(DWORD handle) {
  std::shared_ptr<Channel> channel = TheMixer().Table().Find(handle);
  // The table also holds the channels of samples and music, so finding the handle is not enough:
  // those are refused here as if it were unknown.
  if (channel == nullptr || channel->Info().sample != 0 || channel->Info().music != nullptr)
    return Fail(BASS_ERROR_HANDLE, 0);
  TheMixer().Table().Free(handle);
  return 1;
}

BOOL Api::ChannelFree(DWORD handle) {
  // The handle is tried as a channel first, and as a sample only when no channel was freed.
  if (TheMixer().Table().Free(handle) != nullptr || TheMixer().Table().FreeSample(handle)) return 1;
  return Fail(BASS_ERROR_HANDLE, 0);
}

DWORD Api::SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max,
                      DWORD flags) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  if (max == 0 || max > kMaxSampleChannels) return Fail(BASS_ERROR_ILLPARAM, 0u);
  std::string name;
  std::unique_ptr<ByteSource> bytes = OpenBytes(mem, file, offset, length, flags, name);
  if (bytes == nullptr) return 0;
  bool empty = false;
  std::unique_ptr<Decoder> decoder = OpenDecoder(std::move(bytes), empty);
  if (decoder == nullptr) return Fail(empty ? BASS_ERROR_NOTAUDIO : BASS_ERROR_FILEFORM, 0u);
  if (!IsChannelRate(decoder->Rate())) return Fail(BASS_ERROR_FORMAT, 0u);
  auto data = std::make_shared<SampleData>();
  data->rate = decoder->Rate();
  data->channels = decoder->Channels();
  constexpr size_t kBlock = 4096;
  for (size_t got = kBlock; got == kBlock;) {
    size_t at = data->floats.size();
    data->floats.resize(at + kBlock * data->channels);
    got = decoder->Read(data->floats.data() + at, kBlock);
    data->floats.resize(at + got * data->channels);
  }
  if (data->floats.empty()) return Fail(BASS_ERROR_NOTAUDIO, 0u);
  return TheMixer().Table().InsertSample(
      NewSample(std::move(data), max, flags, decoder->Format().origres));
}

BOOL Api::SampleFree(DWORD handle) {
  return TheMixer().Table().FreeSample(handle) ? 1 : Fail(BASS_ERROR_HANDLE, 0);
}

} // namespace hostbass
