// The sound card through SDL2 (Debian's libsdl2-2.0-0), loaded with dlopen
// when asked for, so that the host BASS builds and runs without it. SDL's
// audio thread pulls the mixed frames.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sinks/sink.h"

namespace hostbass {
namespace {

// The parts of SDL2's audio interface used here, as its library takes them.
typedef void (*SdlAudioCallback)(void* user, uint8_t* stream, int length);
struct SdlAudioSpec {
  int freq;
  uint16_t format;
  uint8_t channels;
  uint8_t silence;
  uint16_t samples;
  uint16_t padding;
  uint32_t size;
  SdlAudioCallback callback;
  void* userdata;
};
constexpr uint32_t kSdlInitAudio = 0x10;
constexpr uint16_t kSdlAudioF32 = 0x8120; // 32-bit float, this machine's byte order

struct Sdl {
  int (*InitSubSystem)(uint32_t);
  void (*QuitSubSystem)(uint32_t);
  uint32_t (*OpenAudioDevice)(const char*, int, const SdlAudioSpec*, SdlAudioSpec*, int);
  void (*PauseAudioDevice)(uint32_t, int);
  void (*CloseAudioDevice)(uint32_t);
  const char* (*GetError)();
  const char* (*GetCurrentAudioDriver)();
  int (*GetNumAudioDrivers)();
  const char* (*GetAudioDriver)(int);
};

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

std::atomic<CardTap> cardTap{nullptr};

bool Load(void* library, Sdl& sdl) {
  const struct {
    const char* name;
    void** slot;
  } symbols[] = {
      {"SDL_InitSubSystem", reinterpret_cast<void**>(&sdl.InitSubSystem)},
      {"SDL_QuitSubSystem", reinterpret_cast<void**>(&sdl.QuitSubSystem)},
      {"SDL_OpenAudioDevice", reinterpret_cast<void**>(&sdl.OpenAudioDevice)},
      {"SDL_PauseAudioDevice", reinterpret_cast<void**>(&sdl.PauseAudioDevice)},
      {"SDL_CloseAudioDevice", reinterpret_cast<void**>(&sdl.CloseAudioDevice)},
      {"SDL_GetError", reinterpret_cast<void**>(&sdl.GetError)},
      {"SDL_GetCurrentAudioDriver", reinterpret_cast<void**>(&sdl.GetCurrentAudioDriver)},
      {"SDL_GetNumAudioDrivers", reinterpret_cast<void**>(&sdl.GetNumAudioDrivers)},
      {"SDL_GetAudioDriver", reinterpret_cast<void**>(&sdl.GetAudioDriver)},
  };
  for (const auto& symbol : symbols) {
    if ((*symbol.slot = dlsym(library, symbol.name)) == nullptr) {
      fprintf(stderr, "host BASS: no sound card: %s lacks %s\n", kSdlLibrary, symbol.name);
      return false;
    }
  }
  return true;
}

// "; SDL_AUDIODRIVER chooses another of alsa, pulseaudio, dummy (none
// plays)": how to go on, ending the line that says there is no card.
std::string OtherDrivers(const Sdl& sdl) {
  std::string text = "; SDL_AUDIODRIVER chooses another of";
  const int count = sdl.GetNumAudioDrivers();
  for (int i = 0; i < count; ++i) {
    const char* name = sdl.GetAudioDriver(i);
    if (name == nullptr) continue;
    text += i == 0 ? " " : ", ";
    text += name;
    if (strcmp(name, "dummy") == 0) text += " (plays into nothing)";
  }
  return text;
}

// ALSA's library writes its own lines of each card it cannot find on
// standard error; the one line that says there is no card says enough.
// Loaded ahead of SDL2, which then finds it loaded, it is told to be
// quiet; it stays loaded.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  auto setHandler =
      reinterpret_cast<int (*)(decltype(&Quiet))>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler != nullptr) setHandler(Quiet);
}

class CardSink final : public Sink {
public:
  explicit CardSink(const Sdl& sdl) : sdl_(sdl) {}
  ~CardSink() override {
    if (device_ != 0) sdl_.CloseAudioDevice(device_); // waits for a pull under way
    if (initialized_) sdl_.QuitSubSystem(kSdlInitAudio);
  }

  // False, with the line that says why.
  bool Open(uint32_t rate) {
    SilenceAlsa();
    if (sdl_.InitSubSystem(kSdlInitAudio) != 0) {
      const char* asked = getenv("SDL_AUDIODRIVER");
      fprintf(stderr, "host BASS: no sound card: SDL2 starts no audio driver (%s%s): %s%s\n",
              asked != nullptr ? "SDL_AUDIODRIVER=" : "",
              asked != nullptr ? asked : "its own choice", sdl_.GetError(),
              OtherDrivers(sdl_).c_str());
      return false;
    }
    initialized_ = true;
    SdlAudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = kSdlAudioF32;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Fill;
    want.userdata = this;
    SdlAudioSpec got{};
    device_ = sdl_.OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device_ == 0) {
      const char* driver = sdl_.GetCurrentAudioDriver();
      fprintf(stderr, "host BASS: no sound card: SDL2's audio driver %s opens no device (%s)%s\n",
              driver != nullptr ? driver : "(none)", sdl_.GetError(), OtherDrivers(sdl_).c_str());
      return false;
    }
    block_ = got.samples;
    return true;
  }

  bool Write(const float*, size_t) override { return true; }
  bool Pulls() const override { return true; }
  void Start(Pull pull) override {
    pull_ = std::move(pull);
    sdl_.PauseAudioDevice(device_, 0);
  }
  size_t BlockFrames() const override { return block_; }

private:
  static void Fill(void* user, uint8_t* stream, int length) {
    auto* sink = static_cast<CardSink*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t frames = static_cast<size_t>(length) / (2 * sizeof(float));
    size_t got = sink->pull_ ? sink->pull_(out, frames) : 0;
    if (CardTap tap = cardTap.load()) tap(out, got);
    std::fill(out + 2 * got, out + 2 * frames, 0.0f);
  }

  Sdl sdl_;
  bool initialized_ = false;
  uint32_t device_ = 0;
  size_t block_ = 0;
  Pull pull_;
};

} // namespace

std::unique_ptr<Sink> OpenCardSink(uint32_t rate) {
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr,
            "host BASS: no sound card: SDL2 does not load (%s); Debian's libsdl2-2.0-0 has it\n",
            dlerror());
    return nullptr;
  }
  Sdl sdl{};
  // SDL2 stays loaded once loaded: what it keeps past SDL_QuitSubSystem (its
  // error text, its thread-local data) stays its own, not memory lost.
  if (!Load(library, sdl)) return nullptr;
  auto sink = std::make_unique<CardSink>(sdl);
  if (!sink->Open(rate)) return nullptr;
  return sink;
}

bool CardPresent() { return OpenCardSink(44100) != nullptr; }

void SetCardTap(CardTap tap) { cardTap = tap; }

} // namespace hostbass
