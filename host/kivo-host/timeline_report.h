// The timeline of a run (--bass-report): the output's waveform and level,
// one lane per channel from its creation to its free drawn by its state,
// with its level and marks for what changed it, and the calls of BASS on
// the same time axis. Written as one page of HTML and SVG that opens from
// disk and shows without scripts; each call's and mark's text shows on
// hover. Its size grows with the events, not with the samples: the output
// and the levels are kept in columns of 50 ms, and a level only as it
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bass/bass_host.h"

class Timeline {
public:
  // Whether a call of the function named makes a channel, whose lane then
  // needs the mod that made it.
  static bool MakesChannel(const char* name);
  // A call as it returned, told as the trace tells it; `mod` is the mod that
  // made it, as far as kivo-host can tell ("" when it cannot or need not).
  void Call(const BassStubCall& call, const std::string& text, const std::string& mod);
  // A mod's procedure that BASS calls.
  void Callback(const BassStubCallback& callback, const std::string& text);
  // The frames the output rendered from frame `at` on, from any thread.
  void Output(const float* stereo, size_t frames, uint64_t at, uint32_t rate);
  // Every channel's state and level at frame `at`, the end of the block
  // just rendered, through BassHost_VisitChannels.
  using VisitChannelsFn = void (*)(BassHostChannelVisitor, void*);
  void Channels(VisitChannelsFn visitAll, uint64_t at, uint32_t rate);

  // False, with errno, when the file cannot be written.
  bool Write(const char* path, const std::string& title) const;

private:
  struct Segment {
    double from, to;
    uint32_t state;
  };
  struct Level {
    double at;
    int level; // 0 to kLevelSteps
  };
  struct Mark {
    double at;
    std::string kind; // "attrib", "fx", "dsp", "sync"
    std::string text;
  };
  struct Lane {
    std::string mod;
    std::string made; // the call that made it
    double from = -1, to = -1;
    double changed = -1; // the latest play, pause or stop
    std::vector<Segment> segments;
    std::vector<Level> levels;
    std::vector<Mark> marks;
    bool seen = false; // in the latest look at the channels
    bool gone = false;
  };
  struct Column {
    float low = 0, high = 0, peak = 0;
  };
  struct Told {
    double at;
    std::string text;
  };
  struct Look {
    DWORD handle, state, level;
  };

  static constexpr int kLevelSteps = 20;
  static constexpr double kColumn = 0.05; // seconds

  static void Visit(void* self, DWORD handle, DWORD state, DWORD level);
  Lane& LaneOf(uint32_t handle);
  double End() const;
  // Mods in the order of their first channel, each with its lanes by handle.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> Groups() const;

  mutable std::mutex mutex_;
  std::map<uint32_t, Lane> lanes_;
  std::vector<Column> columns_;
  bool outputSeen_ = false;
  std::vector<Told> calls_;
  std::set<uint32_t> procsTold_; // DSPs and stream procedures are marked once
  double before_ = 0, now_ = 0;  // the latest look and the one before
};
