// The host BASS's devices and the calls about the output as a whole:
// whether it is started, its share of the processor, and file data for
// streams.
#include "host_bass_fixture.h"

namespace {

using Output = HostBassTest;

// A failed open is recorded but does not stop the test: gtest's ASSERT macros need a void
// function, so the caller gets the 0 handle.
DWORD OpenTone(DWORD flags = 0) {
  const std::string path = Material("tone.wav");
  DWORD stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, flags);
  EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
  return stream;
}

TEST_F(Output, IsStartedTellsStartedPausedStoppedAndActive) {
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_STALLED)); // started, nothing plays
  DWORD stream = OpenTone();
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  const struct {
    BOOL (*call)();
    DWORD state;
  } steps[] = {
      {BASS_Pause, BASS_ACTIVE_PAUSED},
      {BASS_Start, BASS_ACTIVE_PLAYING},
      {BASS_Stop, BASS_ACTIVE_STOPPED},
      {BASS_Start, BASS_ACTIVE_STALLED}, // the stop stopped the stream too
  };
  // Nothing in the table has been called yet, so this state comes from BASS_ChannelPlay alone.
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  // The order matters: BASS_Start gives PLAYING after the pause but STALLED after the stop.
  for (const auto& step : steps) {
    ASSERT_TRUE(step.call());
    EXPECT_EQ(BASS_IsStarted(), step.state);
  }
  ASSERT_TRUE(BASS_Free());
  // BASS_Stop gave the same state above; the error code below shows that here the device is gone.
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(Output, GetCpuIsTheMixersShareOfRealTime) {
  // Looping keeps a stream from running out during the render.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(BASS_ChannelPlay(OpenTone(BASS_SAMPLE_LOOP), 0));
  Render(kRate);
  const float cpu = BASS_GetCPU();
  // Only bounds are checked, as the share varies with the machine.
  EXPECT_GT(cpu, 0.0f);
  EXPECT_LT(cpu, 100.0f);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(Output, StreamPutFileDataFailsForStreamsThatAreNoPushFileStreams) {
  const DWORD push = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
  const char data[16] = {};
  // Both handles are valid, so the error concerns the kind of stream; once freed, the push handle
  // gives BASS_ERROR_HANDLE instead.
  for (DWORD stream : {push, OpenTone()}) {
    EXPECT_EQ(BASS_StreamPutFileData(stream, data, sizeof data), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTFILE);
  }
  ASSERT_TRUE(BASS_StreamFree(push));
  EXPECT_EQ(BASS_StreamPutFileData(push, data, sizeof data), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
