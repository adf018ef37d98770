// The real radio station (icecast2 fed by ezstream) reached as radio mods
// reach stations: through HTTP proxies (Debian's tinyproxy, one open, one
// asking for a password) and over HTTPS (Debian's stunnel4 in front of it,
// with certificates of the fixture's own CA: a good one, one for another
// name, an expired one). The servers are started by CTest fixtures; the
// host BASS is called directly and decodes what it gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Port(const std::string& file) {
  std::ifstream in(file);
  std::string port;
  in >> port;
  return port;
}

class RadioGateways : public testing::Test {
protected:
  void SetUp() override {
    station_ = Port(RADIO_DIR "/port");
    ASSERT_FALSE(station_.empty()) << "no radio station at " RADIO_DIR;
    mkdir(TEST_WORK_DIR, 0755);
    setenv("SONARCH_BASS_OUTPUT", TEST_WORK_DIR "/radio_gateways.wav", 1);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 10);
  }
  void TearDown() override {
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_Free();
    unsetenv("SONARCH_BASS_OUTPUT");
    unsetenv("SONARCH_BASS_CA_FILE");
  }

  // Decodes a second of the stream: some of it is sound.
  static void ExpectSound(DWORD stream) {
    std::vector<float> block(2 * 44100);
    DWORD got = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (got < block.size() * 4 && Clock::now() < end) {
      const DWORD n = BASS_ChannelGetData(stream, block.data() + got / 4,
                                          DWORD(block.size() * 4 - got) | BASS_DATA_FLOAT);
      ASSERT_NE(n, DWORD(-1)) << BASS_ErrorGetCode();
      got += n;
    }
    float peak = 0;
    for (float v : block)
      peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f);
  }

  std::string station_;
  const std::string proxies_ = PROXY_DIR;
};

TEST_F(RadioGateways, AStationPlaysThroughAProxyAndAWrongPasswordIsRefused) {
  const std::string url = "http://127.0.0.1:" + station_ + "/radio.mp3";
  const std::string open = "127.0.0.1:" + Port(proxies_ + "/open.port");
  const std::string auth = "127.0.0.1:" + Port(proxies_ + "/auth.port");
  const struct {
    std::string proxy;
    int error; // 0: it plays
  } cases[] = {
      {open, 0},
      {"listener:secret@" + auth, 0},
      {"listener:wrong@" + auth, BASS_ERROR_DENIED},
      {auth, BASS_ERROR_DENIED},
      // Nothing listens there: no connection, well within the timeout.
      {"127.0.0.1:1", BASS_ERROR_NONET},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, c.proxy.c_str()));
    const auto start = Clock::now();
    const DWORD stream = BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (c.error == 0) {
      ASSERT_NE(stream, 0u) << c.proxy << ": error " << BASS_ErrorGetCode();
      ExpectSound(stream);
      EXPECT_TRUE(BASS_StreamFree(stream));
    } else {
      EXPECT_EQ(stream, 0u) << c.proxy;
      EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.proxy;
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.proxy;
    }
  }
}

TEST_F(RadioGateways, AnHttpsStationPlaysWithACertificateTrustedForItsName) {
  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_LIBSSL, BASS_HOST_SSL_LIBRARY));
  setenv("SONARCH_BASS_CA_FILE", TLS_DIR "/ca.pem", 1);
  const struct {
    const char* kind;
    bool plays;
  } cases[] = {{"good", true}, {"wrongname", false}, {"expired", false}};
  for (const auto& c : cases) {
    const std::string url =
        "https://127.0.0.1:" + Port(std::string(TLS_DIR "/") + c.kind + ".port") + "/radio.ogg";
    const DWORD stream = BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (c.plays) {
      ASSERT_NE(stream, 0u) << c.kind << ": error " << BASS_ErrorGetCode();
      ExpectSound(stream);
      EXPECT_TRUE(BASS_StreamFree(stream));
    } else {
      EXPECT_EQ(stream, 0u) << c.kind;
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NONET) << c.kind;
    }
  }
}

} // namespace
