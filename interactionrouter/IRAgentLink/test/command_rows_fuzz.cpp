// Any bytes as a router's reply to each agent operation: kept as text for
// the rows that hand the reply over whole, parsed and read by the kind of
// result of every other row, and read as the reply to a label command's
// detail query, whose proxy type then travels in the label command. Every
// result goes into a Lua state. Nothing may crash, leak or leave the Lua
// stack changed.
#include "AgentCommands.h"
#include "FuzzLuaState.h"
#include "IRProtocol.h"
#include "LuaValues.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Push(lua_State* L, const IRLink::CLinkResult& result) {
  try {
    IRLink::PushResult(L, result);
  } catch (const IRLink::LuaFault&) {
  }
  if (lua_gettop(L) > 1) std::abort();
  lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace IRLink;
  lua_State* L = FuzzLuaState();
  CLinkResult text;
  text.isText = true;
  text.text.assign(reinterpret_cast<const char*>(data), size);
  Push(L, text);

  JSONObject reply;
  try {
    reply = JSONObject::StaticParse(text.text);
  } catch (const std::exception&) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  }
  const CCommandTable table = CommandTable();
  for (const CCommandRow* row = table.rows; row != table.rows + table.size; ++row) {
    if (row->result == Result::Stub || row->result == Result::ReplyTable) continue;
    if (row->result != Result::Label) {
      Push(L, ResultOfReply(*row, reply));
      continue;
    }
    JSONObject proxyType;
    if (!LabelProxyType(reply, proxyType)) continue;
    JSONObject command = IRProtocol::MakeCommand(row->command, std::string());
    command["proxyType"] = proxyType;
    command.Stringify(true);
  }
  // What this input made is freed within it, so that libFuzzer finds no
  // allocations outstanding and spares a leak scan after every input.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
