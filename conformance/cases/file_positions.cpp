// StreamGetFilePosition on a file stream, and on streams that read no file.
#include <string>
#include <sys/stat.h>

#include "fixture_files.h"
#include "fixtures.h"
#include "suite.h"

namespace {

// Claims the whole request as written and sets no end flag in the result, so a stream fed by it
// does not end by itself.
DWORD Silence(HSTREAM, void* buffer, DWORD length, void*) {
  for (DWORD i = 0; i < length; ++i)
    static_cast<char*>(buffer)[i] = 0;
  return length;
}

long long Pos(HSTREAM stream, DWORD mode) {
  // A failed call answers a QWORD with all bits set. The signed cast turns that into -1, which the
  // cases compare with and print through %lld.
  return static_cast<long long>(BASS_StreamGetFilePosition(stream, mode));
}

} // namespace

// A file is all there: its size, download and end agree; the decoder's
// position moves on as it decodes, and what is left is available.
CONFORMANCE_CASE(file_positions, a_file_is_all_there) {
  const std::string path = conformance::Fixture(conformance::kTaggedMp3);
  struct stat st {};
  stat(path.c_str(), &st);
  const long long size = st.st_size;
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  c.Check(Pos(stream, BASS_FILEPOS_SIZE) == size && Pos(stream, BASS_FILEPOS_END) == size &&
              Pos(stream, BASS_FILEPOS_DOWNLOAD) == size,
          "SIZE %lld, END %lld, DOWNLOAD %lld of %lld bytes", Pos(stream, BASS_FILEPOS_SIZE),
          Pos(stream, BASS_FILEPOS_END), Pos(stream, BASS_FILEPOS_DOWNLOAD), size);
  c.Note("START of an MP3 file behind an ID3v2 tag", "0", "%lld", Pos(stream, BASS_FILEPOS_START));
  const long long before = Pos(stream, BASS_FILEPOS_CURRENT);
  char data[16384];
  BASS_ChannelGetData(stream, data, sizeof data);
  const long long after = Pos(stream, BASS_FILEPOS_CURRENT);
  c.Check(before >= 0 && after > before && after <= size, "CURRENT %lld, then %lld after decoding",
          before, after);
  c.Check(Pos(stream, BASS_FILEPOS_AVAILABLE) == size - after, "AVAILABLE %lld",
          Pos(stream, BASS_FILEPOS_AVAILABLE));
  for (auto [name, mode] :
       {std::pair{"CONNECTED", BASS_FILEPOS_CONNECTED}, std::pair{"SOCKET", BASS_FILEPOS_SOCKET}}) {
    const long long answer = Pos(stream, mode);
    const int error = BASS_ErrorGetCode();
    c.Check(answer == -1 && error == BASS_ERROR_NOTAVAIL, "%s %lld, error %d", name, answer, error);
  }
  BASS_StreamFree(stream);
}

// Streams of the caller's data read no file: error 27.
CONFORMANCE_CASE(file_positions, user_streams_are_notfile) {
  // One stream pulls from a callback and the other waits for pushed data. Neither has a file
  // behind it, so CURRENT has to fail alike for both.
  const HSTREAM proc = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Silence, nullptr);
  const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  for (auto [name, stream] : {std::pair{"procedure", proc}, std::pair{"push", push}}) {
    const long long answer = Pos(stream, BASS_FILEPOS_CURRENT);
    const int error = BASS_ErrorGetCode();
    c.Check(answer == -1 && error == BASS_ERROR_NOTFILE, "%s stream: %lld, error %d", name, answer,
            error);
    BASS_StreamFree(stream);
  }
}
