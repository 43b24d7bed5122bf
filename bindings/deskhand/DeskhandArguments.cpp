/*
 * Turns nested Lua arguments into the client's records, checking each value on the way. One
 * template walks a record array and wraps each element in a reader, from which a short lambda per
 * record kind fetches the fields by name. Level tables are walked with lua_next instead, since
 * their keys are the ids. Positions must be positive stack indexes, because values are pushed
 * above the argument while it is read.
 */
#include "DeskhandArguments.h"

#include "ServiceBinding.h"

namespace NDeskhand {

using namespace NAgentServiceClient;

namespace {

// The fields of one record: the element's table stands at `m_index`.
class CRecordReader {
public:
  CRecordReader(lua_State* L, int position, int element, int index)
      : L(L), m_position(position), m_element(element), m_index(index) {}

  // A number passes too, as its text. The length from Lua keeps embedded zeros, and the copy is
  // made before the pop, after which the pointer may no longer be valid.
  std::string Text(const char* field) {
    Push(field);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);  // converts only our copy
    if (!text) Fault(field, "string");
    std::string value(text, length);
    lua_pop(L, 1);
    return value;
  }

  // A numeric string such as '7' passes lua_isnumber, while 2^40 gets past that check and fails
  // the second one, as it does not fit 32 bits.
  int Integer(const char* field) {
    Push(field);
    if (!lua_isnumber(L, -1)) Fault(field, "number");
    const std::optional<int> number = LuaGate::tointeger<int>(lua_tonumber(L, -1));
    if (!number) Fault(field, "32-bit integer");
    lua_pop(L, 1);
    return *number;
  }

  // lua_toboolean alone would read a missing field as false and a 0 as true, so the type is
  // checked first.
  bool Boolean(const char* field) {
    Push(field);
    if (lua_type(L, -1) != LUA_TBOOLEAN) Fault(field, "boolean");
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
  }

  // The elements 1 to n of a table field, each a text; repeats collapse.
  std::set<std::string> TextSet(const char* field) {
    Push(field);
    if (!lua_istable(L, -1)) Fault(field, "table");
    std::set<std::string> texts = ReadTextElements(L, lua_gettop(L), m_position);
    lua_pop(L, 1);
    return texts;
  }

  // Static, so that ReadLevelTable can use it without a record. `table` must be an absolute index,
  // since each element is pushed above it; turning a number into text changes that pushed copy,
  // not the caller's list.
  static std::set<std::string> ReadTextElements(lua_State* L, int table, int position) {
    std::set<std::string> texts;
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, table)); ++i) {
      lua_rawgeti(L, table, i);
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      if (!text) {
        const std::string found = luaL_typename(L, -1);
        LuaGate::argerror(L, position, ("text expected in the list, got " + found).c_str());
      }
      texts.emplace(text, length);
      lua_pop(L, 1);
    }
    return texts;
  }

private:
  // The name goes on the stack before m_index is used, so m_index must be absolute; ReadRecords
  // passes lua_gettop.
  void Push(const char* field) {
    lua_pushstring(L, field);
    lua_rawget(L, m_index);
  }

  [[noreturn]] void Fault(const char* field, const char* expected) {
    // The type name is taken while the faulty value is still on top, and the message is copied
    // before both are popped.
    const std::string message = lua_pushfstring(L, "element %d, field '%s': %s expected, got %s", m_element, field,
                                                expected, luaL_typename(L, -1));
    lua_pop(L, 2);
    LuaGate::argerror(L, m_position, message.c_str());
  }

  lua_State* L;
  const int m_position;
  const int m_element;
  const int m_index;
};

// Elements 1 to the table's length (taken again before each), each a table
// of fields read by ReadRecord.
template <class Record, class ReadRecord>
std::vector<Record> ReadRecords(lua_State* L, int position, ReadRecord readRecord) {
  // Checked before lua_objlen is used. An empty table gives an empty vector, and a nil hole within
  // the length is a fault like any other non-table.
  LuaGate::checktype(L, position, LUA_TTABLE);
  std::vector<Record> records;
  for (int i = 1; i <= static_cast<int>(lua_objlen(L, position)); ++i) {
    lua_rawgeti(L, position, i);
    if (!lua_istable(L, -1)) {
      const std::string message = lua_pushfstring(L, "element %d: table expected, got %s", i, luaL_typename(L, -1));
      lua_pop(L, 2);
      LuaGate::argerror(L, position, message.c_str());
    }
    CRecordReader reader(L, position, i, lua_gettop(L));
    records.push_back(readRecord(reader));
    // Keeps the stack level from round to round, so a long list does not use up Lua's stack slots.
    lua_pop(L, 1);
  }
  return records;
}

}  // namespace

double ReadOptionalNumber(lua_State* L, int position) {
  return lua_isnoneornil(L, position) ? 0 : LuaGate::checknumber(L, position);
}

// byDefault must not be null, since std::string is built from it.
std::string ReadOptionalText(lua_State* L, int position, const char* byDefault) {
  return lua_isnoneornil(L, position) ? std::string(byDefault) : NServiceBinding::ReadText(L, position);
}

std::vector<AccountSkill> ReadAccountSkills(lua_State* L, int position) {
  return ReadRecords<AccountSkill>(L, position, [](CRecordReader& record) {
    AccountSkill skill;
    skill.name = record.Text("name");
    skill.weight = record.Integer("weight");
    skill.required = record.Boolean("required");
    return skill;
  });
}

std::vector<AgentSkill> ReadAgentSkills(lua_State* L, int position) {
  return ReadRecords<AgentSkill>(L, position, [](CRecordReader& record) {
    AgentSkill skill;
    skill.name = record.Text("name");
    skill.score = record.Integer("score");
    return skill;
  });
}

std::vector<AttentionLevel::Members> ReadLevelMembers(lua_State* L, int position) {
  return ReadRecords<AttentionLevel::Members>(L, position, [](CRecordReader& record) {
    AttentionLevel::Members level;
    level.id = record.Text("id");
    level.members = record.TextSet("members");
    return level;
  });
}

std::vector<AttentionLevel::AccountAssignment> ReadAccountAssignments(lua_State* L, int position) {
  return ReadRecords<AttentionLevel::AccountAssignment>(L, position, [](CRecordReader& record) {
    AttentionLevel::AccountAssignment assignment;
    assignment.id = record.Text("id");
    assignment.priority = record.Integer("priority");
    assignment.distribution = record.Boolean("distribution");
    return assignment;
  });
}

std::map<std::string, std::set<std::string>> ReadLevelTable(lua_State* L, int position) {
  LuaGate::checktype(L, position, LUA_TTABLE);
  std::map<std::string, std::set<std::string>> levels;
  lua_pushnil(L);
  while (lua_next(L, position)) {
    lua_pushvalue(L, -2);  // a copy: converting a number key in place would derail lua_next
    size_t length = 0;
    const char* id = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                         ? lua_tolstring(L, -1, &length)
                         : nullptr;
    if (!id) {
      const std::string message = lua_pushfstring(L, "level id expected, got %s", luaL_typename(L, -1));
      LuaGate::argerror(L, position, message.c_str());
    }
    std::string level(id, length);
    lua_pop(L, 1);
    if (!lua_istable(L, -1)) {
      const std::string message =
          lua_pushfstring(L, "level '%s': table expected, got %s", level.c_str(), luaL_typename(L, -1));
      LuaGate::argerror(L, position, message.c_str());
    }
    // Key 5 and key '5' give the same id; the set of whichever lua_next visits last stays.
    levels[level] = CRecordReader::ReadTextElements(L, lua_gettop(L), position);
    // Drops the value but leaves the key, from which lua_next goes on.
    lua_pop(L, 1);
  }
  return levels;
}

}  // namespace NDeskhand
