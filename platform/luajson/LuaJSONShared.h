// What the tree conversions (LuaJSON.cpp) and the direct text conversions
// (LuaJSONDecode.cpp, LuaJSONEncode.cpp) share, so that both give the same
// values and the same errors.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <memory>

namespace LuaJSONShared {

const char kJSONStackError[] = "Couldn't reserve space for JSON2LuaTable element.";
const char kLuaStackError[] = "Couldn't reserve space for LuaTable2JSON element.";
const char kCycleError[] = "LuaTable2JSON: the table contains itself, a cycle has no JSON form";
const char kDepthError[] = "LuaTable2JSON: tables nested deeper than 1000 levels";

// Both recursions stop here, well before they could exhaust the C stack of a
// host thread (the Lua stack alone would allow about 8000 levels).
const int kMaxDepth = 1000;

// Raised from inside a protected call: drops our working values first so
// that the message always has a slot.
[[noreturn]] inline void RaiseFromProtected(lua_State* L, const char* message) {
  lua_settop(L, 0);
  lua_pushstring(L, message);
  lua_error(L);
  __builtin_unreachable();
}

// A Lua number that JSON writes as an integer: whole and inside the 32-bit
// range (so -0 is 0); anything else, NaN and infinities included, is a real.
inline bool AsInt32(lua_Number number, int32_t& integer) {
  // Range first: casting a value outside int32_t (or NaN) is undefined.
  if (number >= -2147483648.0 && number <= 2147483647.0) {
    integer = static_cast<int32_t>(number);
    return static_cast<lua_Number>(integer) == number;
  }
  return false;
}

// The calling thread's instance of T, or a fresh one while the thread's is
// in use (a conversion started by a metamethod or a finaliser during
// another). Instances keep what they allocated, so a thread's conversions
// stop allocating once they have seen their largest document. Lives in the
// frame that makes the protected call, never inside it.
template <typename T>
class ThreadScratch {
public:
  ThreadScratch() {
    static thread_local Slot s_slot;
    if (!s_slot.busy) {
      s_slot.busy = true;
      m_slot = &s_slot;
      m_value = &s_slot.value;
    } else {
      m_own.reset(new T());
      m_value = m_own.get();
    }
  }
  ~ThreadScratch() {
    if (m_slot != nullptr) {
      m_slot->busy = false;
    }
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  T& operator*() const { return *m_value; }
  T* operator->() const { return m_value; }

private:
  struct Slot {
    T value;
    bool busy = false;
  };
  Slot* m_slot = nullptr;
  std::unique_ptr<T> m_own;
  T* m_value;
};

}  // namespace LuaJSONShared
