/*
 * Keeps the maps from numbers and keys to sessions. Each entry owns one reference, and lookups add
 * another under sessionsLock, so a session cannot vanish between being found and being used.
 * Entries leave by Remove, by expiry or by ReleaseAll, and a session lives on while others still
 * hold it.
 */
#include "Registry.h"

#include "auto_release_ptr.h"

#include <lauxlib.h>

#include <new>
#include <utility>
#include <vector>

CMyCriticalSection sessionsLock;
std::map<int64_t, Session*> s_sessions;
std::map<std::string, Session*> s_keyedSessions;
int64_t s_nextSessionId = 0;

namespace Registry {
namespace {

lua_State* NewPrivateState() {
  lua_State* L = luaL_newstate();
  if (!L) throw std::bad_alloc();
  return L;
}

// The registry's reference and the caller's.
Session* Started(Session* session) {
  session->AddRef();
  session->AddRef();
  session->UpdateTimestampLastUse();
  return session;
}

template <class Map, class Key>
Session* FindIn(Map& map, const Key& key, bool touch) {
  CMyCriticalSection::Owner hold(sessionsLock);
  const auto found = map.find(key);
  if (found == map.end()) return nullptr;
  // Must happen under the lock: otherwise another thread could remove the entry and release the
  // last reference first.
  found->second->AddRef();
  if (touch) found->second->UpdateTimestampLastUse();
  return found->second;
}

template <class Map, class Key>
bool RemoveFrom(Map& map, const Key& key, long* referencesLeft) {
  // The reference is given back after the lock is left, since the last one closes a whole Lua
  // state, which would hold up every other lookup.
  Session* session;
  {
    CMyCriticalSection::Owner hold(sessionsLock);
    const auto found = map.find(key);
    if (found == map.end()) return false;
    session = found->second;
    map.erase(found);
  }
  *referencesLeft = session->Release();
  return true;
}

}  // namespace

Session* CreateKeyed(const std::string& key, int64_t timeoutSec) {
  CMyCriticalSection::Owner hold(sessionsLock);
  // Claiming the key first means a duplicate costs no Lua state. The null entry is never seen by
  // others, as the lock is held until it is filled or erased.
  auto slot = s_keyedSessions.emplace(key, nullptr);
  if (!slot.second) return nullptr;
  try {
    slot.first->second = new Session(NewPrivateState(), timeoutSec, key);
  } catch (...) {
    s_keyedSessions.erase(slot.first);
    throw;
  }
  return Started(slot.first->second);
}

Session* CreateNumbered(int64_t timeoutSec, int64_t* number) {
  CMyCriticalSection::Owner hold(sessionsLock);
  // The number advances only on success, so a failed creation leaves it for the next one.
  auto slot = s_sessions.emplace(s_nextSessionId, nullptr);
  try {
    slot.first->second = new Session(NewPrivateState(), timeoutSec, s_nextSessionId);
  } catch (...) {
    s_sessions.erase(slot.first);
    throw;
  }
  *number = s_nextSessionId++;
  return Started(slot.first->second);
}

Session* Find(int64_t number, bool touch) { return FindIn(s_sessions, number, touch); }
Session* Find(const std::string& key, bool touch) { return FindIn(s_keyedSessions, key, touch); }

bool Remove(int64_t number, long* referencesLeft) { return RemoveFrom(s_sessions, number, referencesLeft); }
bool Remove(const std::string& key, long* referencesLeft) {
  return RemoveFrom(s_keyedSessions, key, referencesLeft);
}

// Releases before clearing, as the maps hold plain pointers. Sessions with other holders survive
// but can no longer be found.
void ReleaseAll() {
  CMyCriticalSection::Owner hold(sessionsLock);
  for (auto& entry : s_sessions) entry.second->Release();
  for (auto& entry : s_keyedSessions) entry.second->Release();
  s_sessions.clear();
  s_keyedSessions.clear();
}

void ExpireIdleSessions() {
  // Declared outside the lock so that the pass gives back its references, and perhaps closes Lua
  // states, only after sessionsLock is left.
  std::vector<std::pair<int64_t, auto_release_ptr<Session>>> pass;
  {
    CMyCriticalSection::Owner hold(sessionsLock);
    // Reserving first means no reallocation can fail after AddRef and lose the reference.
    pass.reserve(s_sessions.size());
    for (auto& entry : s_sessions) {
      entry.second->AddRef();
      pass.emplace_back(entry.first, auto_release_ptr<Session>(entry.second));
    }
  }
  for (auto& entry : pass) {
    Session* session = entry.second.get();
    // Zero means no time-out; a negative one expires at the first pass, since even 0 idle seconds
    // exceed it.
    if (session->GetTimeout() == 0) continue;
    const uint64_t now = MonotonicMs();
    const uint64_t lastUse = session->GetTimestampOfLastUse();
    // Another thread may touch the session after now was read, which would make the unsigned
    // difference wrap. With a time-out of 5, 5999 ms idle counts as 5 and stays, while 6000 ms
    // counts as 6 and expires.
    const int64_t idleSeconds = static_cast<int64_t>(now > lastUse ? (now - lastUse) / 1000 : 0);
    if (idleSeconds <= session->GetTimeout()) continue;
    CMyCriticalSection::Owner hold(sessionsLock);
    const auto found = s_sessions.find(entry.first);
    // The session may have been discarded since the snapshot; releasing it again would take a
    // reference that belongs to someone else.
    if (found != s_sessions.end() && found->second == session) {
      s_sessions.erase(found);
      session->Release();
    }
  }
}

}  // namespace Registry
