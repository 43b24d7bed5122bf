#include "ChatSteps.h"

#include <atomic>

namespace ChatClient {

namespace {

// With no hook set, a step costs one atomic load.
std::atomic<ChatStepHook> s_stepHook{nullptr};

}  // namespace

void SetChatStepHook(ChatStepHook hook) { s_stepHook.store(hook, std::memory_order_release); }

void ReachStep(ChatStep step) {
  if (ChatStepHook hook = s_stepHook.load(std::memory_order_acquire)) hook(step);
}

}  // namespace ChatClient
