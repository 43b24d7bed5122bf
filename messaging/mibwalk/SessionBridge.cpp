/*
 * Lets Lua scripts read values from SNMP agents and browse the loaded MIBs. Arguments start at
 * stack index 2, behind the object itself; they become identifiers or C strings, go to the session
 * layer, and the results are pushed back as Lua values. Reads need the session that Open creates
 * and Close destroys, and return nothing at all without one. The MIB, server and trap type calls
 * use no session and work at any time.
 */
#include "SessionBridge.h"

#include "VariableToLua.h"

using NSNMP::CSNMPOid;
using NSNMP::CSNMPSession;

const char CSNMPSessionBridge::className[] = "CSNMPSessionBridge";

const CSNMPSessionBridge::RegType CSNMPSessionBridge::methods[] = {
    {"GetRootFromMIB", &CSNMPSessionBridge::GetRootFromMIB},
    {"GetAllMIBs", &CSNMPSessionBridge::GetAllMIBs},
    {"AddMIBDirectory", &CSNMPSessionBridge::AddMIBDirectory},
    {"AddMIBModule", &CSNMPSessionBridge::AddMIBModule},
    {"GetOIDChildren", &CSNMPSessionBridge::GetOIDChildren},
    {"GetOIDTree", &CSNMPSessionBridge::GetOIDTree},
    {"Open", &CSNMPSessionBridge::Open},
    {"SetCommunity", &CSNMPSessionBridge::SetCommunity},
    {"Close", &CSNMPSessionBridge::Close},
    {"IsOpen", &CSNMPSessionBridge::IsOpen},
    {"GetValue", &CSNMPSessionBridge::GetValue},
    {"GetTree", &CSNMPSessionBridge::GetTree},
    {"GetTable", &CSNMPSessionBridge::GetTable},
    {"RunServer", &CSNMPSessionBridge::RunServer},
    {"StopServer", &CSNMPSessionBridge::StopServer},
    {"IsTrapOID", &CSNMPSessionBridge::IsTrapOID},
    {nullptr, nullptr}};

namespace {

// The async argument at 3 of a read: true when absent or nil.
bool AsyncArgument(lua_State* L) { return lua_isnoneornil(L, 3) || lua_toboolean(L, 3); }

// Passes the length along, so a text with zero bytes reaches Lua whole.
void PushText(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// The identifier at `index` with all its bytes: CSNMPOid refuses a text with a
// zero byte, so "intValue.0\0x" names no object rather than intValue.0.
CSNMPOid OidArgument(lua_State* L, int index) { return CSNMPOid(LuaGate::checkstdstring(L, index)); }

// The text at `index` for a call that net-snmp reads as a C string (a
// community, a peer, a MIB path or module name): a zero byte would cut it
// there and name another thing, so it is refused.
std::string CStringArgument(lua_State* L, int index, const char* what) {
  std::string text = LuaGate::checkstdstring(L, index);
  if (text.find('\0') != std::string::npos) {
    const std::string message = std::string(what) + " holds a zero byte";
    LuaGate::argerror(L, index, message.c_str());
  }
  return text;
}

// A walk cut at its bounds is no whole subtree: nil and why, never a table
// that would pass for one.
int PushCut(lua_State* L, const std::string& why) {
  // The caller gets two results, nil and the reason, so a script can tell a cut walk from an empty
  // one.
  lua_pushnil(L);
  PushText(L, why);
  return 2;
}

// A table of the MIB children of id, each keyed by its description and holding its own children.
void PushChildrenTree(lua_State* L, const CSNMPOid& id) {
  // Each level keeps two slots in use while it descends, its table and the key of the child being
  // built. The need grows with the depth of the MIB, so the space is requested anew at each level.
  LuaGate::checkstack(L, 2, "GetOIDTree");
  lua_newtable(L);
  for (const CSNMPOid& child : id.GetChildren()) {
    PushText(L, child.GetDescription());
    PushChildrenTree(L, child);
    lua_rawset(L, -3);
  }
}

}  // namespace

// The peer is just remembered here and first used by Open. An argument that is neither string nor
// number is not refused and leaves m_peer untouched.
CSNMPSessionBridge::CSNMPSessionBridge(lua_State* L) {
  const int type = lua_type(L, 1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) m_peer = CStringArgument(L, 1, "peer");
}

int CSNMPSessionBridge::GetRootFromMIB(lua_State* L) {
  const std::vector<CSNMPOid> roots = CSNMPSession::GetRootsFromMIB(CStringArgument(L, 2, "path"));
  // Only the first root is reported; no root, or an invalid one, gives nil.
  if (roots.empty() || !roots.front().isValid())
    lua_pushnil(L);
  else
    PushText(L, roots.front().GetDescription());
  return 1;
}

int CSNMPSessionBridge::GetAllMIBs(lua_State* L) {
  lua_newtable(L);
  for (const auto& mib : CSNMPSession::GetAllMIBs()) {
    PushText(L, mib.first);
    PushText(L, mib.second);
    lua_rawset(L, -3);
  }
  return 1;
}

int CSNMPSessionBridge::AddMIBDirectory(lua_State* L) {
  CSNMPSession::AddMIBDirectory(CStringArgument(L, 2, "path"));
  return 0;
}

int CSNMPSessionBridge::AddMIBModule(lua_State* L) {
  CSNMPSession::AddMIBModule(CStringArgument(L, 2, "module name"));
  return 0;
}

int CSNMPSessionBridge::GetOIDChildren(lua_State* L) {
  const CSNMPOid id = OidArgument(L, 2);
  // An unknown identifier gives nil, while a known one without children gives a table with n = 0.
  if (!id.isValid()) {
    lua_pushnil(L);
    return 1;
  }
  const std::vector<CSNMPOid> children = id.GetChildren();
  // The names take the places from 1 upwards and their count goes into "n": three children give
  // {a, b, c, n = 3}. The sizes passed here reserve room for exactly that.
  lua_createtable(L, static_cast<int>(children.size()), 1);
  lua_pushinteger(L, static_cast<lua_Integer>(children.size()));
  lua_setfield(L, -2, "n");
  for (size_t i = 0; i < children.size(); ++i) {
    PushText(L, children[i].GetDescription());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int CSNMPSessionBridge::GetOIDTree(lua_State* L) {
  const std::vector<CSNMPOid> roots = CSNMPSession::GetRootsFromMIB(CStringArgument(L, 2, "path"));
  // A path without any root gives nil rather than an empty table.
  if (roots.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_newtable(L);
  for (const CSNMPOid& root : roots) {
    PushText(L, root.GetDescription());
    PushChildrenTree(L, root);
    lua_rawset(L, -3);
  }
  return 1;
}

int CSNMPSessionBridge::Open(lua_State*) {
  // Opening again builds a new session from the peer and destroys the previous one. A community
  // set on the old session is not carried over.
  m_session = std::make_unique<CSNMPSession>(m_peer);
  m_session->Open();
  return 0;
}

int CSNMPSessionBridge::SetCommunity(lua_State* L) {
  const std::string community = CStringArgument(L, 2, "community");
  // The community belongs to the session, so this has an effect only after Open. Without a session
  // the argument is still checked and then dropped.
  if (m_session) m_session->SetCommunity(community);
  return 0;
}

int CSNMPSessionBridge::Close(lua_State*) {
  // Without a session this does nothing, so closing twice is allowed.
  m_session.reset();
  return 0;
}

int CSNMPSessionBridge::IsOpen(lua_State* L) {
  lua_pushboolean(L, m_session && m_session->IsOpen());
  return 1;
}

int CSNMPSessionBridge::GetValue(lua_State* L) {
  const CSNMPOid id = OidArgument(L, 2);
  // The identifier is checked first, so a bad argument raises an error even when no session is
  // open. No session gives no result, whereas a read without a value gives nil.
  if (!m_session) return 0;
  const std::unique_ptr<NSNMP::CSNMPVariable> value = m_session->GetValue(id, AsyncArgument(L));
  if (value)
    CSNMPVariable2LuaVariable(L, *value);
  else
    lua_pushnil(L);
  return 1;
}

int CSNMPSessionBridge::GetTree(lua_State* L) {
  const CSNMPOid id = OidArgument(L, 2);
  if (!m_session) return 0;
  CSNMPSession::Tree tree;
  // Stays empty when the walk completes. The handler just copies the reason, and the Lua calls
  // follow after it, so no Lua error can leave the handler while the exception is still being
  // handled.
  std::string cut;
  try {
    tree = m_session->GetTree(id, AsyncArgument(L));
  } catch (const NSNMP::CWalkCut& e) {
    cut = e.what();
  }
  if (!cut.empty()) return PushCut(L, cut);
  lua_newtable(L);
  // The entries are keyed by description, so of two entries with the same description the later
  // one would remain.
  for (const auto& entry : tree) {
    PushText(L, entry.first.GetDescription());
    CSNMPVariable2LuaVariable(L, entry.second);
    lua_rawset(L, -3);
  }
  return 1;
}

int CSNMPSessionBridge::GetTable(lua_State* L) {
  const CSNMPOid id = OidArgument(L, 2);
  if (!m_session) return 0;
  CSNMPSession::Table table;
  std::string cut;
  try {
    table = m_session->GetTable(id, AsyncArgument(L));
  } catch (const NSNMP::CWalkCut& e) {
    cut = e.what();
  }
  if (!cut.empty()) return PushCut(L, cut);
  lua_newtable(L);
  // Each column becomes an array under its description. The position counts the column's values
  // from 1 and is not the row's index in the agent: two values give {column = {v1, v2}}.
  for (const auto& column : table) {
    PushText(L, column.first.GetDescription());
    lua_createtable(L, static_cast<int>(column.second.size()), 0);
    for (size_t i = 0; i < column.second.size(); ++i) {
      CSNMPVariable2LuaVariable(L, column.second[i]);
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_rawset(L, -3);
  }
  return 1;
}

int CSNMPSessionBridge::RunServer(lua_State*) {
  // The server is not tied to this object's session, so it can be started and stopped without
  // Open.
  CSNMPSession::RunServer("162");
  return 0;
}

int CSNMPSessionBridge::StopServer(lua_State*) {
  CSNMPSession::StopServer();
  return 0;
}

int CSNMPSessionBridge::IsTrapOID(lua_State* L) {
  // The answer rests on the identifier's type alone: 20 and 21 count as traps, and any other
  // number gives false.
  const int type = OidArgument(L, 2).GetType();
  lua_pushboolean(L, type == 20 || type == 21);
  return 1;
}
