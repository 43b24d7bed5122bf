#pragma once
// The process-wide session registry: numbered sessions (0, 1, 2, ... in order
// of creation) and keyed sessions. Everything here is guarded by
// sessionsLock. No code takes sessionsLock while it holds a session's lock.

#include "CMyCriticalSection.h"
#include "Session.h"

#include <cstdint>
#include <map>
#include <string>

extern CMyCriticalSection sessionsLock;
extern std::map<int64_t, Session*> s_sessions;
extern std::map<std::string, Session*> s_keyedSessions;
extern int64_t s_nextSessionId;

namespace Registry {

// A new session holding two references (the registry's and one for the
// caller's session object), its time of last use set to now; null when the
// key is already bound. Throws std::bad_alloc.
Session* CreateKeyed(const std::string& key, int64_t timeoutSec);
Session* CreateNumbered(int64_t timeoutSec, int64_t* number);

// The session with one more reference for the caller, or null. With
// `touch` its time of last use becomes now.
Session* Find(int64_t number, bool touch);
Session* Find(const std::string& key, bool touch);

// Unregisters the session and gives back the registry's reference; false when
// nothing is bound. `referencesLeft` is what Release returned.
bool Remove(int64_t number, long* referencesLeft);
bool Remove(const std::string& key, long* referencesLeft);

// The last unload: gives back every registry reference and empties both maps
// (numbering goes on).
void ReleaseAll();

// One watchdog pass: numbered sessions idle for more whole seconds than their
// time-out are unregistered. Keyed sessions never expire.
void ExpireIdleSessions();

}  // namespace Registry
