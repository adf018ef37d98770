/*
 * Checks the configured library on demand and remembers the last path that passed, so asking again
 * for it skips dlopen; a failure is not remembered and is retried.
 */
#include "net/ssl_addon.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "conventions.h"
#include "core.h"

namespace hostbass {
namespace {

// Exported by host/bass/ssl/bass_host_ssl.cpp.
constexpr const char* kAddOnSymbol = "HostBassSsl_Version";

std::mutex addOnMutex;
std::string loadedPath; // the add-on that loaded, if any

} // namespace

bool SslAddOnLoaded() {
  const std::string path = ConfigText(BASS_CONFIG_LIBSSL).value_or("");
  if (path.empty()) return false;
  std::lock_guard lock(addOnMutex);
  if (!loadedPath.empty() && loadedPath == path) return true;
  void* addOn = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (addOn == nullptr) return false;
  if (dlsym(addOn, kAddOnSymbol) == nullptr) {
    dlclose(addOn);
    return false;
  }
  // The handle is not kept or closed, so a later path loads beside this library.
  loadedPath = path;
  return true;
}

} // namespace hostbass
