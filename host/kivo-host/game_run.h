// The game's run once the mods are loaded: the host BASS's output rendered
// on the game's clock, for as long as asked. Into a WAV file (or into
// nothing), kivo-host renders the output itself, a block at a time: at the
// pace of the wall clock, as a game's device plays, or as fast as it goes
// (`fast`), though at the clock's pace still while a stream waits for data
// or a live internet stream plays. The sound card's thread pulls the output
// itself. The run lasts `seconds` when given, whatever plays; otherwise
// until no channel has played for a second (kIdleSeconds), with a line
// that says so and names --seconds, and at most kLongestRun. SIGINT and
// SIGTERM end it early.
#pragma once

#include <cstdint>

class Timeline;

inline constexpr int kIdleSeconds = 1;
inline constexpr int kLongestRun = 600; // a looping sound would play for good

struct RunOptions {
  int seconds = 0; // 0: until idle
  bool fast = false;
  bool card = false;
  const char* output = nullptr; // the WAV file, for its line
  Timeline* timeline = nullptr; // --bass-report
};

// From now on the first SIGINT or SIGTERM ends the run (a second one ends
// the process as it would have).
void CatchEndSignals();
// The signal that asked for the end, or 0.
int EndSignal();

// Runs the game on the loaded host BASS `bass`; says so and runs nothing
// when `bass` is no host BASS. Ends early, saying so, on SIGINT or SIGTERM.
void RunTheGame(void* bass, const RunOptions& options);
