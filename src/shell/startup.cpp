// OnModPreLoad: installs BASS into the loader's directory, loads and starts
// it, and publishes the "BASS" interface. Every way this can fail ends in a
// log line and a return; the game goes on without BASS.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "bass/bass_images.h"
#include "bass/bass_object.h"
#include "bass/bass_table.h"
#include "kit/logger.h"
#include "shell/install_file.h"
#include "shell/locked_temp_file.h"
#include "shell/startup.h"

namespace {

constexpr const char* kLogTag = "Sonarch";
constexpr const char* kGameLibrary = "libGTASA.so";
constexpr const char* kBassFile = "/sonarch.so";
constexpr const char* kBassSslFile = "/bass_ssl.so";
constexpr const char* kUserAgent = "BASS/Kivo_Mod/1.1.0.0";
constexpr const char* kInterfaceName = "BASS";

// BASS's settings at start: network timeout, output device and rate.
constexpr DWORD kNetTimeoutMs = 10000;
constexpr int kDefaultDevice = -1;
constexpr DWORD kOutputRate = 44100;

// Whether the file at `path` holds the image now.
bool Install(const std::string& path, const unsigned char* data, size_t size) {
  int inPlaceReason = 0;
  const int error = sonarch::InstallFile(path.c_str(), data, size, inPlaceReason);
  if (inPlaceReason != 0)
    logger->Print(LOGP_WARN, "Could not create a new file beside %s (%s): updated it in place",
                  path.c_str(), strerror(inPlaceReason));
  if (error != 0) logger->Print(LOGP_WARN, "Could not write %s: %s", path.c_str(), strerror(error));
  return error == 0;
}

// After a failed install, whatever is at the path: the dynamic linker's
// open of a FIFO would wait for a writer for good. A missing file is left
// to the linker to report.
bool NoRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

void* LookUpInLoader(void* library, const char* name) {
  return reinterpret_cast<void*>(kivo->LookupSymbol(library, name));
}

// The BASS functions that start-up itself calls; false, after one error line
// naming those that are missing, when any is.
bool HaveStartupFunctions() {
  using namespace sonarch::bassEntry;
  const struct {
    bool present;
    const char* name;
  } needed[] = {
      {SetConfigPtr != nullptr, "BASS_SetConfigPtr"},
      {SetConfig != nullptr, "BASS_SetConfig"},
      {Init != nullptr, "BASS_Init"},
      {ErrorGetCode != nullptr, "BASS_ErrorGetCode"},
  };
  char missing[96] = "";
  for (const auto& function : needed) {
    if (function.present) continue;
    if (missing[0] != '\0') strncat(missing, ", ", sizeof missing - strlen(missing) - 1);
    strncat(missing, function.name, sizeof missing - strlen(missing) - 1);
  }
  if (missing[0] == '\0') return true;
  logger->Error("The BASS library lacks %s", missing);
  return false;
}

void Publish() {
  void* loader = dlopen(kKivoLibrary, RTLD_NOW);
  auto create = loader != nullptr
                    ? reinterpret_cast<KivoCreateInterfaceFn>(dlsym(loader, "CreateInterface"))
                    : nullptr;
  if (create == nullptr) {
    logger->Error("The Kivo loader libKivo.so has no CreateInterface: \"BASS\" is not published");
    return;
  }
  create(kInterfaceName, bass);
  logger->Info("BASS initialized!");
}

// Installs, loads and starts BASS, and publishes it.
void Start() {
  if (!Install(loadFrom, bassData, bassDataSize) && NoRegularFile(loadFrom)) {
    logger->Error("Failed to load BASS library!");
    logger->Info("%s is not a regular file", loadFrom.c_str());
    return;
  }
  void* library = dlopen(loadFrom.c_str(), RTLD_NOW);
  if (library == nullptr) {
    const char* reason = dlerror();
    logger->Error("Failed to load BASS library!");
    logger->Info("The dynamic linker says: %s", reason != nullptr ? reason : "nothing");
    return;
  }
  Install(loadSSLFrom, bass_sslData, bass_sslDataSize);
  sonarch::ResolveBass(LookUpInLoader, library);
  if (!HaveStartupFunctions()) return;

  using namespace sonarch::bassEntry;
  logger->Info("Trying to initialize BASS...");
  SetConfigPtr(BASS_CONFIG_NET_AGENT, kUserAgent);
  SetConfigPtr(BASS_CONFIG_LIBSSL, loadSSLFrom.c_str());
  SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
  if (!Init(kDefaultDevice, kOutputRate, 0, nullptr, nullptr)) {
    logger->Error("Failed to initialize BASS library! Error Code: %d", ErrorGetCode());
    return;
  }
  Publish();
}

} // namespace

extern "C" {

SONARCH_EXPORT uintptr_t pGTASA = 0;

SONARCH_EXPORT void OnModPreLoad() {
  logger->SetTag(kLogTag);
  if (kivo == nullptr) {
    logger->Error("%s", sonarch::loaderProblem);
    return;
  }
  pGTASA = kivo->LookupLibrary(kGameLibrary);
  const char* directory = kivo->ModDirectory();
  // An empty text would put the files into the root directory.
  if (directory == nullptr || directory[0] == '\0') {
    logger->Error("The Kivo loader gave no mod directory");
    return;
  }
  // Used as given: the loader's directory has no trailing separator.
  loadFrom = directory;
  loadSSLFrom = directory;
  loadSSLFrom += kBassSslFile;
  loadFrom += kBassFile;
  Start();
  // What installs killed half way left behind, once BASS is out: it only
  // tidies. A concurrent start's files are locked and stay.
  sonarch::RemoveStaleTempFiles({loadFrom.c_str(), loadSSLFrom.c_str()});
}
}
