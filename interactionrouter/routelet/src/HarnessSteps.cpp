#include "HarnessSteps.h"

#include <atomic>

namespace Routelet {

namespace {

// With no hook set, a step costs one atomic load.
std::atomic<HarnessStepHook> s_stepHook{nullptr};

}  // namespace

void SetHarnessStepHook(HarnessStepHook hook) { s_stepHook.store(hook, std::memory_order_release); }

void ReachStep(HarnessStep step) {
  if (HarnessStepHook hook = s_stepHook.load(std::memory_order_acquire)) hook(step);
}

}  // namespace Routelet
