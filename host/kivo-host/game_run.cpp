#include "game_run.h"

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bass/bass_host.h"
#include "timeline_report.h"

namespace {

volatile sig_atomic_t endSignal = 0;

void OnEndSignal(int signal) { endSignal = signal; }

// The control of the host BASS that the run needs.
struct HostBass {
  decltype(&BassHost_Render) render;
  decltype(&BassHost_PlayingCount) playing;
  decltype(&BassHost_StalledCount) stalled;
  decltype(&BassHost_LiveCount) live;
  decltype(&BassHost_Clock) clock;
  decltype(&BassHost_VisitChannels) visit;
};

template <class F> bool Find(void* bass, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(bass, name));
  return slot != nullptr;
}

bool Find(void* bass, HostBass& host) {
  return Find(bass, "BassHost_Render", host.render) &&
         Find(bass, "BassHost_PlayingCount", host.playing) &&
         Find(bass, "BassHost_StalledCount", host.stalled) &&
         Find(bass, "BassHost_LiveCount", host.live) && Find(bass, "BassHost_Clock", host.clock) &&
         Find(bass, "BassHost_VisitChannels", host.visit);
}

// The timeline that the card's frames go to, and the clock that places them.
Timeline* tapped = nullptr;
decltype(&BassHost_Clock) tappedClock = nullptr;

void TapCard(const float* stereo, size_t frames) {
  uint64_t at;
  uint32_t rate;
  tappedClock(&at, &rate); // already past these frames
  tapped->Output(stereo, frames, at >= frames ? at - frames : 0, rate);
}

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How the run ended, for its lines.
struct RunEnd {
  double seconds = 0; // of the game's time
  bool idle = false;  // no channel played for kIdleSeconds
  bool cut = false;   // at the end of its time while a channel played
};

void SayHowItEnded(const RunEnd& end) {
  if (endSignal != 0)
    printf("kivo-host: %s after %.2f s: the game ends\n",
           endSignal == SIGINT ? "SIGINT" : "SIGTERM", end.seconds);
  else if (end.idle)
    printf("kivo-host: no channel has played for %d s, so the game ends at %.2f s; --seconds N "
           "keeps it running for N seconds\n",
           kIdleSeconds, end.seconds);
}

// Renders the output a block at a time until the run ends.
RunEnd Render(const HostBass& host, const RunOptions& options, uint64_t& rendered) {
  const double limit = options.seconds != 0 ? options.seconds : kLongestRun;
  const auto began = Clock::now();
  RunEnd end;
  double idle = 0;
  std::vector<float> block;
  while (endSignal == 0) {
    if (end.seconds >= limit - 1e-9) {
      end.cut = host.playing() > 0;
      break;
    }
    uint64_t at;
    uint32_t rate;
    host.clock(&at, &rate);
    const size_t frames = std::max<uint32_t>(1, rate / 100); // 10 ms, at the rate of the moment
    block.resize(2 * frames);
    const size_t got = rate != 0 ? host.render(block.data(), frames) : 0;
    // A device stopped or paused renders nothing; the game's time goes on.
    const double step = got != 0 ? double(got) / rate : 0.01;
    end.seconds += step;
    rendered += got;
    if (options.timeline != nullptr) {
      options.timeline->Output(block.data(), got, at, rate);
      options.timeline->Channels(host.visit, at + got, rate);
    }
    if (!options.fast)
      std::this_thread::sleep_until(
          began + std::chrono::duration_cast<Clock::duration>(Seconds(end.seconds)));
    else if (got == 0 || host.stalled() > 0 || host.live() > 0)
      std::this_thread::sleep_for(Seconds(step));
    idle = host.playing() > 0 ? 0 : idle + step;
    if (options.seconds == 0 && idle >= kIdleSeconds - 1e-9) {
      end.idle = true;
      break;
    }
  }
  return end;
}

// With the sound card, whose thread pulls the output in real time: waits
// on the wall clock until the run ends.
RunEnd Wait(const HostBass& host, const RunOptions& options) {
  const double limit = options.seconds != 0 ? options.seconds : kLongestRun;
  const auto began = Clock::now();
  RunEnd end;
  double idle = 0;
  while (endSignal == 0) {
    end.seconds = Seconds(Clock::now() - began).count();
    if (end.seconds >= limit) {
      end.cut = host.playing() > 0;
      break;
    }
    if (options.timeline != nullptr) {
      uint64_t at;
      uint32_t rate;
      host.clock(&at, &rate);
      options.timeline->Channels(host.visit, at, rate);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double now = Seconds(Clock::now() - began).count();
    idle = host.playing() > 0 ? 0 : idle + (now - end.seconds);
    if (options.seconds == 0 && idle >= kIdleSeconds) {
      end.seconds = now;
      end.idle = true;
      break;
    }
  }
  return end;
}

} // namespace

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  action.sa_flags = SA_RESETHAND; // a second signal ends a run that hangs
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int EndSignal() { return endSignal; }

void RunTheGame(void* bass, const RunOptions& options) {
  HostBass host{};
  const char* what = options.card ? "bass card" : "bass output";
  if (bass == nullptr || !Find(bass, host)) {
    if (options.card || options.output != nullptr)
      printf("%s: %s\n", what,
             bass == nullptr ? "no BASS is loaded: Sonarch, among the mods, loads it"
                             : "the loaded BASS does not play");
    return;
  }
  uint64_t at;
  uint32_t rate;
  host.clock(&at, &rate);
  if (rate == 0) return; // no device started: nothing can play
  if (options.card) {
    auto tap = reinterpret_cast<decltype(&BassHost_TapCard)>(dlsym(bass, "BassHost_TapCard"));
    if (options.timeline != nullptr && tap != nullptr) {
      tapped = options.timeline;
      tappedClock = host.clock;
      tap(TapCard);
    }
    const RunEnd end = Wait(host, options);
    if (tapped != nullptr) tap(nullptr);
    SayHowItEnded(end);
    printf("bass card: played %.2f s", end.seconds);
    if (end.cut) printf(" (cut at %d s)", options.seconds != 0 ? options.seconds : kLongestRun);
    printf("\n");
    return;
  }
  uint64_t rendered = 0;
  const RunEnd end = Render(host, options, rendered);
  SayHowItEnded(end);
  if (options.output == nullptr) return;
  printf("bass output %s: %llu frames rendered", options.output,
         static_cast<unsigned long long>(rendered));
  if (end.cut) printf(" (cut at %d s)", options.seconds != 0 ? options.seconds : kLongestRun);
  printf("\n");
}
