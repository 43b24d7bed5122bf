// Points of the chat connection where a test may hold a thread, so as to
// force an order of events that otherwise only a busy machine gives.
#pragma once

namespace ChatClient {

enum class ChatStep {
  AnswerTaken,  // on the caller's thread: a request's answer came, before the caller puts in place what it starts
  GaveUp,       // on the caller's thread: a request's wait ended without an answer, before the caller lets go of it
  EventRouted,  // on the command thread: an event has been handed to its user's receiver, or dropped
  Spun,         // on the caller's thread: one yield of a lone request's short wait for its answer
};

typedef void (*ChatStepHook)(ChatStep step);
// The hook is called at each step of every connection of the process, on
// that step's thread; nullptr removes it.
void SetChatStepHook(ChatStepHook hook);
// The connection's side: calls the hook, if any.
void ReachStep(ChatStep step);

}  // namespace ChatClient
