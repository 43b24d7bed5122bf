// Points of the harness where a test may hold a thread, so as to force an
// order of events that otherwise only a busy machine gives.
#pragma once

namespace Routelet {

enum class HarnessStep {
  NodeListening,  // on StartTest's thread: a node's server has just started
  EventComing,    // on a network thread: a greeting or a reply is about to take the harness's lock
  GreetingTaken,  // on a network thread: a proxy's greeting has been dealt with
  ReplyTaken,     // on a network thread: an asynchronous command's reply has been dealt with
  WaitYielding,   // on the worker: a wait found nothing yet and the test is about to yield for it
  // On the worker, the harness's lock held: the test has yielded for a wait,
  // which looked again, found nothing and is about to arm. A hook here may
  // start an event, which then waits for the lock, but not wait for it.
  WaitFoundNothing,
  WaitArmed,    // on the worker: the wait is armed and the test suspended
  TimeOutCame,  // on the worker: a wait's time-out has come, before it looks whether the wait is still armed
};

typedef void (*HarnessStepHook)(HarnessStep step);
// The hook is called at each step of every harness of the process, on that
// step's thread; nullptr removes it.
void SetHarnessStepHook(HarnessStepHook hook);
// The harness's side: calls the hook, if any, with no lock held (but at
// WaitFoundNothing).
void ReachStep(HarnessStep step);

}  // namespace Routelet
