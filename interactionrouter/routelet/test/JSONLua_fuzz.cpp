// Arbitrary bytes decoded into a JSON value (built directly, so the fuzzing
// stays on the conversion rather than the JSON parser), through the harness's
// conversion into Lua and back: nothing may crash or leak, and a value that came back once must come
// back unchanged the second time (Lua cannot keep nulls or empty arrays
// apart from holes and objects, so only the second trip must be exact).
#include "JSONLua.h"

#include "lgGuard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One value per leading byte: null, 64-bit integer, real, boolean, text,
// array or object; counts and lengths take one byte. Deeper than 600 levels
// the decoder stops nesting.
class CDecoder {
public:
  CDecoder(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

  JSONObject Value(int depth) {
    switch (Byte() % 7) {
      case 0:
        return JSONObject();
      case 1: {
        int64_t number = 0;
        Copy(&number, sizeof number);
        return JSONObject(number);
      }
      case 2: {
        double number = 0;
        Copy(&number, sizeof number);
        return JSONObject(number == number ? number : 0.0);  // JSON has no NaN
      }
      case 3:
        return JSONObject((Byte() & 1) != 0);
      case 4:
        return JSONObject(Text());
      case 5: {
        JSONObject array = JSONObject::MakeArray();
        for (int n = depth < 600 ? Byte() : 0; n > 0 && m_left > 0; --n) array.Append(Value(depth + 1));
        return array;
      }
      default: {
        JSONObject object = JSONObject::MakeObject();
        for (int n = depth < 600 ? Byte() : 0; n > 0 && m_left > 0; --n) {
          std::string key = Text();
          object[key] = Value(depth + 1);
        }
        return object;
      }
    }
  }

private:
  uint8_t Byte() {
    if (m_left == 0) return 0;
    --m_left;
    return *m_data++;
  }
  void Copy(void* target, size_t size) {
    size_t n = size < m_left ? size : m_left;
    std::memcpy(target, m_data, n);
    m_data += n;
    m_left -= n;
  }
  std::string Text() {
    size_t length = Byte();
    if (length > m_left) length = m_left;
    std::string text(reinterpret_cast<const char*>(m_data), length);
    m_data += length;
    m_left -= length;
    return text;
  }

  const uint8_t* m_data;
  size_t m_left;
};

int ThroughLua(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    const JSONObject& value = *static_cast<const JSONObject*>(lua_touserdata(L, 1));
    Routelet::JSON2LuaTable(L, value);
    JSONObject back = Routelet::LuaTable2JSON(L, -1);
    lua_pop(L, 1);
    Routelet::JSON2LuaTable(L, back);
    if (Routelet::LuaTable2JSON(L, -1) != back) std::abort();
    return 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSONObject value = CDecoder(data, size).Value(0);
  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, ThroughLua);
  lua_pushlightuserdata(L, &value);
  lua_pcall(L, 1, 0, 0);  // deep nesting may end in a stack error: that is allowed
  lua_close(L);
  return 0;
}
