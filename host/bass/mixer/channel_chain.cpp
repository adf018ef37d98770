#include "mixer/channel_chain.h"

#include <algorithm>
#include <atomic>

namespace hostbass {
namespace {

std::atomic<uint64_t> nextOrder{0};

} // namespace

void ChannelChain::Sort() {
  // With priorities 5, 0 and 5 added in that order, the first runs, then the third, then the
  // second.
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

bool ChannelChain::Remove(DWORD handle, size_t tailFrames) {
  auto it = std::find_if(chain_.begin(), chain_.end(),
                         [&](const auto& s) { return s->handle == handle && !s->volume; });
  if (it == chain_.end()) return false;
  (*it)->removed = true; // a chain being run skips it from now on
  // The stage loses its effect here, so a running chain that did not skip it would take it for a
  // DSP without a callback.
  if ((*it)->effect != nullptr && tailFrames > 0)
    tails_.push_back({std::move((*it)->effect), tailFrames, tailFrames});
  chain_.erase(it);
  return true;
}

void ChannelChain::PlayTails(float* data, size_t frames, uint32_t channels) {
  for (Tail& tail : tails_) {
    // Refilled for each tail, because Process overwrites the silence with the effect's output.
    silence_.assign(frames * channels, 0.0f);
    tail.effect->Process(silence_.data(), frames);
    for (size_t f = 0; f < frames && tail.left > 0; ++f, --tail.left) {
      // A tail of 4 frames is scaled by 1, 0.75, 0.5 and 0.25; `left` carries the fade on across
      // blocks.
      const float fade = static_cast<float>(tail.left) / static_cast<float>(tail.total);
      for (uint32_t c = 0; c < channels; ++c)
        data[f * channels + c] += silence_[f * channels + c] * fade;
    }
  }
  std::erase_if(tails_, [](const Tail& tail) { return tail.left == 0; });
}

// Null for a DSP's handle as well as an unknown one.
Effect* ChannelChain::FindEffect(DWORD handle) {
  for (const auto& stage : chain_)
    if (stage->handle == handle) return stage->effect.get();
  return nullptr;
}

bool ChannelChain::SetPriority(DWORD handle, int priority) {
  for (const auto& stage : chain_) {
    if (stage->handle != handle || stage->volume) continue;
    // The stage keeps its order number, so among its new equals it still stands by when it was
    // added.
    stage->priority = priority;
    Sort();
    return true;
  }
  return false;
}

void ChannelChain::ResetEffects() {
  for (const auto& stage : chain_)
    if (stage->effect != nullptr) stage->effect->Reset();
  tails_.clear();
}

// Replaces the old stage even when just the priority changes, so there is at most one, and it goes
// behind stages of equal priority.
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
