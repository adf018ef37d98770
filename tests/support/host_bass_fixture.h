// What the tests of the host BASS's parts by concern share: its functions,
// the test material, and a fixture that starts it with its output in a WAV
// file, rendered on demand.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"

inline constexpr DWORD kRate = 44100;

inline std::string Material(const char* name) { return std::string(TEST_MATERIAL_DIR "/") + name; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The next `frames` frames of the output.
inline std::vector<float> Render(size_t frames) {
  std::vector<float> out(2 * frames);
  EXPECT_EQ(BassHost_Render(out.data(), frames), frames);
  return out;
}

// Renders until no channel plays (at most `limit` frames).
inline std::vector<float> RenderToEnd(size_t limit = 20 * kRate) {
  std::vector<float> out;
  while (BassHost_PlayingCount() > 0 && out.size() < 2 * limit) {
    std::vector<float> block = Render(4410);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// A decoding channel's float data to its end (at most `limit` frames), in
// blocks of `block` frames.
inline std::vector<float> DecodeToEnd(DWORD handle, DWORD chans = 2, size_t limit = 20 * kRate,
                                      size_t block = 4410) {
  std::vector<float> out, buffer(block * chans);
  while (out.size() < limit * chans) {
    DWORD got = BASS_ChannelGetData(handle, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * 4) | BASS_DATA_FLOAT);
    if (got == 0xFFFFFFFF || got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got / 4);
  }
  return out;
}

class HostBassTest : public testing::Test {
protected:
  explicit HostBassTest(DWORD initFlags = 0) : initFlags_(initFlags) {}

  void SetUp() override {
    mkdir(TEST_WORK_DIR, 0755);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    std::replace(name.begin(), name.end(), '/', '_'); // a parameterised test's
    output_ = std::string(TEST_WORK_DIR "/") + name + ".wav";
    setenv("SONARCH_BASS_OUTPUT", output_.c_str(), 1);
    ASSERT_TRUE(BASS_Init(-1, kRate, initFlags_, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  void TearDown() override {
    while (BASS_Free()) {
    }
    unsetenv("SONARCH_BASS_OUTPUT");
  }

  const DWORD initFlags_;
  std::string output_;
};
