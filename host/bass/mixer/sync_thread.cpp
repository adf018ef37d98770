/*
 * Queues sync callbacks and runs them on a detached thread, started when none is running; the
 * mutex guards both queue and flag.
 */
#include "mixer/sync_thread.h"

#include <deque>
#include <mutex>
#include <thread>

namespace hostbass {
namespace {

struct Call {
  SYNCPROC* proc;
  DWORD sync;
  DWORD channel;
  DWORD data;
  void* user;
};

std::mutex mutex;
std::deque<Call> calls;
bool running = false;

void Run() {
  std::unique_lock lock(mutex);
  while (!calls.empty()) {
    const Call call = calls.front();
    calls.pop_front();
    // Unlocked during the callback, so that it may queue further calls itself.
    lock.unlock();
    call.proc(call.sync, call.channel, call.data, call.user);
    lock.lock();
  }
  // Cleared under the lock that saw the queue empty, so no call is stranded.
  running = false;
}

} // namespace

void CallOnSyncThread(SYNCPROC* proc, DWORD sync, DWORD channel, DWORD data, void* user) {
  std::lock_guard lock(mutex);
  calls.push_back({proc, sync, channel, data, user});
  if (running) return;
  running = true;
  std::thread(Run).detach();
}

} // namespace hostbass
