// Points of the harness where a test may hold a thread, so as to force an
// order of events that otherwise only a busy machine gives.
#pragma once

namespace Routelet {

enum class HarnessStep {
  NodeListening,  // on StartTest's thread: a node's server has just started
  GreetingTaken,  // on a network thread: a proxy's greeting has been dealt with
  ReplyTaken,     // on a network thread: an asynchronous command's reply has been dealt with
  WaitArmed,      // on the worker: a wait found nothing yet and is about to yield
  TimeOutCame,    // on the worker: a wait's time-out has come, before it looks whether the wait is still armed
};

typedef void (*HarnessStepHook)(HarnessStep step);
// The hook is called at each step of every harness of the process, on that
// step's thread; nullptr removes it.
void SetHarnessStepHook(HarnessStepHook hook);
// The harness's side: calls the hook, if any, with no lock held.
void ReachStep(HarnessStep step);

}  // namespace Routelet
