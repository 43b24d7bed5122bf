// What a request puts in place for the traffic that its answer starts: the
// routing of a user's events after its login, a session the user joined.
// The server may send that traffic right behind the answer, so it is put in
// place on the command thread as soon as the reading thread takes the
// answer, ahead of every event read after it; the waiting caller does it
// itself if it gets there first. Either way it is done once, and never after
// the caller is done with its request.
#pragma once

#include <functional>
#include <mutex>

#include "JSONObject.h"

namespace ChatClient {

class CAnswerEffect {
public:
  // Looks at the answer and puts in place what it starts, if anything. Runs
  // on the command thread or on the caller's, and must not throw.
  typedef std::function<void(const JSONObject& answer)> Effect;

  explicit CAnswerEffect(Effect effect) : m_effect(std::move(effect)) {}
  CAnswerEffect(const CAnswerEffect&) = delete;
  CAnswerEffect& operator=(const CAnswerEffect&) = delete;

  // Does the effect for this answer, unless it was done or dropped already.
  void Take(const JSONObject& answer);
  // From now on nothing is done; what the effect holds is released.
  void Drop();

private:
  // Held while the effect runs: whoever comes second finds it whole. Taken
  // before the connection's sink lock and a user's session lock, which the
  // effects take; never while holding either.
  std::mutex m_lock;
  Effect m_effect;  // empty once taken or dropped
};

}  // namespace ChatClient
