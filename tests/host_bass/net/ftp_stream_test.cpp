// ftp:// streams through libcurl against a real FTP server on 127.0.0.1
// (Debian's python3-pyftpdlib), started and stopped outside any emulator by
// a fixture: passive and active (NET_PASSIVE), as a file plays, and the
// errors of a missing file. The host BASS is called directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"

namespace {

constexpr DWORD kRate = 44100;

std::string Port() {
  std::ifstream in(FTP_DIR "/port");
  std::string port;
  in >> port;
  return port;
}

// The commands of `name` that the server's log holds (the other test may
// add passive ones meanwhile).
int Commands(const std::string& name) {
  std::ifstream in(FTP_DIR "/server.log");
  int count = 0;
  for (std::string line; std::getline(in, line);)
    count += line.find("<- " + name) != std::string::npos ? 1 : 0;
  return count;
}

std::vector<float> DecodeAll(DWORD stream) {
  std::vector<float> out, block(8192);
  DWORD got;
  while ((got = BASS_ChannelGetData(stream, block.data(), 8192 * 4 | BASS_DATA_FLOAT)) != DWORD(-1))
    out.insert(out.end(), block.begin(), block.begin() + got / 4);
  return out;
}

class FtpStreams : public testing::Test {
protected:
  void SetUp() override {
    mkdir(TEST_WORK_DIR, 0755);
    setenv("SONARCH_BASS_OUTPUT", TEST_WORK_DIR "/ftp_streams.wav", 1);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    url_ = "ftp://127.0.0.1:" + Port() + "/";
  }
  void TearDown() override {
    BASS_SetConfig(BASS_CONFIG_NET_PASSIVE, 1);
    BASS_Free();
    unsetenv("SONARCH_BASS_OUTPUT");
  }

  std::string url_;
};

// Passive (EPSV) or active (EPRT) as NET_PASSIVE says, the file's data as a
// file stream of it decodes, and its size.
TEST_F(FtpStreams, AFilePlaysOverPassiveAndActiveConnections) {
  const DWORD file = BASS_StreamCreateFile(0, FTP_DIR "/files/tone.wav", 0, 0, BASS_STREAM_DECODE);
  ASSERT_NE(file, 0u) << BASS_ErrorGetCode();
  const QWORD size = BASS_StreamGetFilePosition(file, BASS_FILEPOS_SIZE);
  const std::vector<float> expected = DecodeAll(file);
  ASSERT_GT(expected.size(), size_t(kRate));
  for (const DWORD passive : {1u, 0u}) {
    SCOPED_TRACE(passive);
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_PASSIVE, passive));
    const int passives = Commands("EPSV"), actives = Commands("EPRT");
    const DWORD stream =
        BASS_StreamCreateURL((url_ + "tone.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SIZE), size);
    EXPECT_EQ(DecodeAll(stream), expected);
    BASS_StreamFree(stream);
    if (passive != 0) {
      EXPECT_GT(Commands("EPSV"), passives);
      EXPECT_EQ(Commands("EPRT"), actives);
    } else {
      EXPECT_EQ(Commands("EPRT"), actives + 1);
    }
  }
}

TEST_F(FtpStreams, AMissingFileCannotBeOpened) {
  EXPECT_EQ(
      BASS_StreamCreateURL((url_ + "missing.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr),
      0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

} // namespace
