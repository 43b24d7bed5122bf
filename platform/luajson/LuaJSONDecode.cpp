// JSON text straight into Lua values. RapidJSON's reader drives a handler
// that creates the tables and strings as it reads, so no JSONObject tree is
// built and freed on the way.
//
// The reader runs inside a Lua protected call. The handler's state is plain
// data and the reader itself belongs to the frame that makes the call, so a
// Lua error (memory, a full stack) skips no destructor; the error is raised
// again once that frame's C++ objects are gone.
#include "LuaJSON.h"

#include "JSONReading.h"
#include "LuaJSONShared.h"

#include <rapidjson/reader.h>

#include <cstring>
#include <string_view>

namespace {

using namespace LuaJSONShared;
using rapidjson::SizeType;

// Holds, while names with zero bytes are about, a table from each object
// being built to its "cut name -> longest full name so far" table.
const int kZeroNamesSlot = 1;

// One open array or object; its table is on the Lua stack.
struct Level {
  int count;       // array elements so far
  bool isArray;
  bool hole;       // a null element left a hole
  bool zeroNames;  // a member name held a zero byte
};

// Builds the Lua value on the stack of the protected call. Trivially
// destructible: a Lua error may end it at any event.
class LuaValueHandler {
public:
  void Reset(lua_State* L, bool wholeNames) {
    m_L = L;
    m_wholeNames = wholeNames;
    m_depth = 0;
    m_depthExceeded = false;
    m_numberTooBig = false;
  }
  bool DepthExceeded() const { return m_depthExceeded; }
  bool NumberTooBig() const { return m_numberTooBig; }

  bool Null() {
    lua_pushnil(m_L);
    return Added(true);
  }
  bool Bool(bool value) {
    lua_pushboolean(m_L, value);
    return Added(false);
  }
  // The reader hands numbers over as text (RawNumber); these complete the
  // handler interface.
  bool Int(int value) { return PushNumber(value); }
  bool Uint(unsigned value) { return PushNumber(value); }
  bool Int64(int64_t value) { return PushNumber(static_cast<lua_Number>(value)); }
  bool Uint64(uint64_t value) { return PushNumber(static_cast<lua_Number>(value)); }
  bool Double(double value) { return PushNumber(value); }

  // Integers inside the 32-bit range are exact Lua numbers anyway; larger
  // ones keep their value exactly up to 2^53, like the tree conversion.
  bool RawNumber(const char* text, SizeType length, bool) {
    const JSONReading::Number number = JSONReading::ReadNumber(text, length);
    switch (number.kind) {
      case JSONReading::Number::SIGNED: return PushNumber(static_cast<lua_Number>(number.i));
      case JSONReading::Number::UNSIGNED: return PushNumber(static_cast<lua_Number>(number.u));
      case JSONReading::Number::REAL: return PushNumber(number.d);
      case JSONReading::Number::TOO_BIG: break;
    }
    m_numberTooBig = true;
    return false;
  }

  bool String(const char* bytes, SizeType length, bool) {
    lua_pushlstring(m_L, bytes, length);
    return Added(false);
  }

  bool StartObject() { return Open(false); }
  bool StartArray() { return Open(true); }

  bool Key(const char* bytes, SizeType length, bool) {
    const char* zero = m_wholeNames ? nullptr : static_cast<const char*>(std::memchr(bytes, 0, length));
    if (zero == nullptr && !m_levels[m_depth - 1].zeroNames) {
      lua_pushlstring(m_L, bytes, length);
    } else {
      PushContestedName(bytes, length, zero);
    }
    return true;
  }

  bool EndObject(SizeType) {
    --m_depth;
    return Added(false);
  }

  bool EndArray(SizeType) {
    const Level& level = m_levels[--m_depth];
    if (level.hole) {
      Presize(level.count);
    }
    return Added(false);
  }

private:
  bool PushNumber(lua_Number value) {
    lua_pushnumber(m_L, value);
    return Added(false);
  }

  bool Open(bool isArray) {
    if (m_depth >= JSONReading::kMaxDepth) {
      m_depthExceeded = true;
      return false;
    }
    // The table, a member name and a member value.
    if (!lua_checkstack(m_L, 3)) {
      RaiseFromProtected(m_L, kJSONStackError);
    }
    lua_newtable(m_L);
    m_levels[m_depth++] = Level{0, isArray, false, false};
    return true;
  }

  // Stores the value on top in the container below it.
  bool Added(bool isNull) {
    if (m_depth == 0) {
      return true;  // the root stays on the stack
    }
    Level& level = m_levels[m_depth - 1];
    if (level.isArray) {
      ++level.count;
      if (isNull) {
        lua_pop(m_L, 1);
        level.hole = true;
      } else {
        lua_rawseti(m_L, -2, level.count);
      }
    } else if (!level.zeroNames || lua_type(m_L, -2) == LUA_TSTRING) {
      lua_rawset(m_L, -3);  // a null member removes the name
    } else {
      lua_pop(m_L, 2);  // a name that lost to a longer one
    }
    return true;
  }

  // Lua names are cut at their first zero byte, and the tree conversion sets
  // the members in sorted order of their full names, so of all names that cut
  // to one Lua name the greatest full name gives the value (the last of its
  // repeats). Pushes the cut name when this member may set it, false when a
  // greater full name has been seen. Rare; the cost does not matter.
  void PushContestedName(const char* bytes, size_t length, const char* zero) {
    lua_State* L = m_L;
    if (!lua_checkstack(L, 4)) {
      RaiseFromProtected(L, kJSONStackError);
    }
    if (lua_isnil(L, kZeroNamesSlot)) {
      lua_newtable(L);
      lua_replace(L, kZeroNamesSlot);
    }
    const size_t cut = zero != nullptr ? static_cast<size_t>(zero - bytes) : length;
    lua_pushvalue(L, -1);  // the object
    lua_rawget(L, kZeroNamesSlot);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -2);
      lua_pushvalue(L, -2);
      lua_rawset(L, kZeroNamesSlot);
    }
    lua_pushlstring(L, bytes, cut);
    lua_rawget(L, -2);
    size_t greatestLength = 0;
    const char* greatest = lua_tolstring(L, -1, &greatestLength);
    const bool sets = greatest == nullptr ||
                      (zero != nullptr && std::string_view(bytes, length).compare(
                                              std::string_view(greatest, greatestLength)) >= 0);
    lua_pop(L, 1);
    if (sets && zero != nullptr) {
      lua_pushlstring(L, bytes, cut);
      lua_pushlstring(L, bytes, length);
      lua_rawset(L, -3);
      m_levels[m_depth - 1].zeroNames = true;
    }
    lua_pop(L, 1);
    if (sets) {
      lua_pushlstring(L, bytes, cut);
    } else {
      lua_pushboolean(L, 0);
    }
  }

  // The tree conversion creates each array at its full size; an array with
  // holes gets the same layout here, so the length operator finds the same
  // border.
  void Presize(int count) {
    lua_createtable(m_L, count, 0);
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(m_L, -2, i);
      lua_rawseti(m_L, -2, i);
    }
    lua_replace(m_L, -2);
  }

  lua_State* m_L = nullptr;
  bool m_wholeNames = false;
  size_t m_depth = 0;
  bool m_depthExceeded = false;
  bool m_numberTooBig = false;
  Level m_levels[JSONReading::kMaxDepth];
};

struct DecodeScratch {
  rapidjson::Reader reader;
  LuaValueHandler handler;
};

struct DecodeCall {
  DecodeScratch* scratch;
  const char* text;
  size_t length;
  bool wholeNames;
  bool failed;
  char message[JSONReading::kMessageSize];
};

// Stack: 1 the call as light userdata. Returns the value, or nothing when
// the text is invalid.
int DecodeProtected(lua_State* L) {
  DecodeCall& call = *static_cast<DecodeCall*>(lua_touserdata(L, 1));
  lua_pushnil(L);
  lua_replace(L, kZeroNamesSlot);
  LuaValueHandler& handler = call.scratch->handler;
  handler.Reset(L, call.wholeNames);
  rapidjson::StringStream stream(call.text);
  const rapidjson::ParseResult result =
      call.scratch->reader.Parse<JSONReading::kParseFlags>(stream, handler);
  size_t position = 0;
  call.failed = JSONReading::DescribeFailure(result, stream.Tell(), call.length, handler.DepthExceeded(),
                                             handler.NumberTooBig(), call.message, position);
  return call.failed ? 0 : 1;
}

}  // namespace

bool JSONText2LuaTable(lua_State* L, const char* text, size_t length, bool wholeNames) {
  if (!lua_checkstack(L, 2)) {
    luaL_error(L, kJSONStackError);
  }
  DecodeCall call;
  call.text = text;
  call.length = length;
  call.wholeNames = wholeNames;
  call.failed = false;
  int status = 0;
  {
    ThreadScratch<DecodeScratch> scratch;
    call.scratch = &*scratch;
    lua_pushcfunction(L, DecodeProtected);
    lua_pushlightuserdata(L, &call);
    status = lua_pcall(L, 1, 1, 0);
  }
  if (status != 0) {
    lua_error(L);
  }
  if (!call.failed) {
    return true;
  }
  lua_pop(L, 1);
  lua_pushstring(L, call.message);
  return false;
}
