// Points of a client's send where a test may hold a thread, so as to force an
// order of events that otherwise only a busy machine gives.
#pragma once

namespace NNetwork {

enum class SendStep {
  Dispatching,     // on the sender's thread: the request is about to be handed on
  TimeOutHandled,  // on the I/O thread: a callback send's time-out has fired and been dealt with
};

typedef void (*SendStepHook)(SendStep step);
// The hook is called at each step of every client of the process, on that
// step's thread; nullptr removes it.
void SetSendStepHook(SendStepHook hook);

}  // namespace NNetwork
