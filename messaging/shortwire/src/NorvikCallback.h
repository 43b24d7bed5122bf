// One event on its way from an SMPP library thread to the host's Lua thread,
// and, for events that need an answer, the wait for it.
//
//   auto record = NorvikCallback::Make([weak](lua_State* L, NorvikCallback& self) { ...; return 0; });
//   record->post();                        // no answer needed: the thread goes on
//   record->post_and_wait();               // or: blocks up to 60 s for set()
//   int answer = record->answered() ? record->result() : fallback;
//
// A post the host refuses is never run and never answered: post_and_wait
// then returns at once, unanswered.
//
// Records are held through shared ownership: the set of posted records (until
// NorvikCallback_exec takes one), a waiting thread, and each completion
// function handed to Lua. So an answer after the waiter gave up, or a second
// one, lands on a live record, and NorvikCallback_exec runs only records this
// module posted and has not run yet.
#pragma once

#include "LuaMessageQueue.h"

#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Shortwire {

class NorvikCallback : public std::enable_shared_from_this<NorvikCallback> {
public:
  // Runs on the Lua thread inside a protected call; returns 0, or 1 with an
  // error value on the top of the stack for NorvikCallback_exec to raise.
  using Work = std::function<int(lua_State*, NorvikCallback&)>;

  static std::shared_ptr<NorvikCallback> Make(Work work);

  // False when the host refused it: the record will never run.
  bool post();
  void wait();
  // post(), then wait() when the host took it.
  void post_and_wait();
  // Answers the record; once answered, later answers change nothing.
  void set(int32_t result);
  int32_t result() const;
  bool answered() const;

  // How long wait() waits: 60 s; tests shorten it.
  static void SetWaitLimit(std::chrono::milliseconds limit);

  // Pushes the completion function of this record (NorvikExec_End): done(n)
  // answers n, done() answers 0, and an answer given that is not a number, or
  // is no result (ResultFromNumber), answers `failAnswer` (the request's
  // refusal; 0 for records that need none).
  void PushCompletion(lua_State* L, int32_t failAnswer = 0);

  // NorvikCallback_exec(key, record).
  static int Exec(lua_State* L);

  int32_t m_result = 0;
  Work m_function;
  mutable SyncObject m_sync;

private:
  explicit NorvikCallback(Work work) : m_function(std::move(work)) {}
  bool m_answered = false;
};

// Stores the function on the top of the stack in the registry under ref,
// releasing the one stored before; throws "Callback must be a function".
void SetLuaCallback(lua_State* L, int& ref);

// What a callback property says when set in poll mode.
extern const char* const kCallbacksNeedNorvik;

// The string argument at index, zero bytes included; throws when it is none.
std::string StringArgument(lua_State* L, int index);

// The optional wait in milliseconds at index, default 5000: a negative wait is read as an
// unsigned 32-bit number, a very long wait, and a wait beyond either end of that reading,
// infinities included, is the longest; NaN is an argument error.
uint32_t TimeoutArgument(lua_State* L, int index);

// A script's answer to a request as the result kept for it, fractions cut
// toward zero; none when it is not finite or outside the signed 32-bit range,
// so that its low bits never stand for a result.
std::optional<int32_t> ResultFromNumber(lua_Number number);

}  // namespace Shortwire
