#include "mixer/channel_chain.h"

#include <algorithm>
#include <atomic>

namespace hostbass {
namespace {

std::atomic<bool> floatDspOption{false};
std::atomic<uint64_t> nextOrder{0};

} // namespace

void SetFloatDsp(bool on) { floatDspOption = on; }
bool FloatDsp() { return floatDspOption; }

void ChannelChain::Sort() {
  std::stable_sort(chain_.begin(), chain_.end(), [](const auto& a, const auto& b) {
    return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
  });
}

void ChannelChain::Add(std::shared_ptr<Stage> stage) {
  stage->order = nextOrder++;
  chain_.push_back(std::move(stage));
  Sort();
}

void ChannelChain::AddDsp(DWORD handle, DSPPROC* proc, void* user, int priority) {
  auto stage = std::make_shared<Stage>();
  stage->handle = handle;
  stage->priority = priority;
  stage->proc = proc;
  stage->user = user;
  Add(std::move(stage));
}

void ChannelChain::AddEffect(DWORD handle, std::unique_ptr<Effect> effect, int priority) {
  auto stage = std::make_shared<Stage>();
  stage->handle = handle;
  stage->priority = priority;
  stage->effect = std::move(effect);
  Add(std::move(stage));
}

bool ChannelChain::Remove(DWORD handle) {
  auto it = std::find_if(chain_.begin(), chain_.end(),
                         [&](const auto& s) { return s->handle == handle && !s->volume; });
  if (it == chain_.end()) return false;
  (*it)->removed = true; // a chain being run skips it from now on
  chain_.erase(it);
  return true;
}

Effect* ChannelChain::FindEffect(DWORD handle) {
  for (const auto& stage : chain_)
    if (stage->handle == handle) return stage->effect.get();
  return nullptr;
}

bool ChannelChain::SetPriority(DWORD handle, int priority) {
  for (const auto& stage : chain_) {
    if (stage->handle != handle || stage->volume) continue;
    stage->priority = priority;
    Sort();
    return true;
  }
  return false;
}

void ChannelChain::ResetEffects() {
  for (const auto& stage : chain_)
    if (stage->effect != nullptr) stage->effect->Reset();
}

void ChannelChain::SetVolumeStage(bool present, int priority) {
  auto it = std::find_if(chain_.begin(), chain_.end(), [](const auto& s) { return s->volume; });
  if (it != chain_.end()) {
    (*it)->removed = true;
    chain_.erase(it);
  }
  if (!present) return;
  auto stage = std::make_shared<Stage>();
  stage->handle = 0;
  stage->priority = priority;
  stage->volume = true;
  Add(std::move(stage));
}

} // namespace hostbass
