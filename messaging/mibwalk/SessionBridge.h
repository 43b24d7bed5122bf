// The Lua class "CSNMPSessionBridge": a manager session to one agent, and the
// library-wide MIB and trap-receiver calls, each method handing its arguments
// to the SNMP layer and its results back as Lua values.
//   local s = LuaMibscope.CSNMPSessionBridge("udp:127.0.0.1:161")
//   s:Open(); s:SetCommunity("public")
//   s:GetValue(".1.3.6.1.2.1.1.1.0"), s:GetTree(oid), s:GetTable(oid)
#pragma once

#include <SNMPSession.h>

#include <luagate.h>

#include <memory>
#include <string>

class CSNMPSessionBridge : public LuaGate::RawObject<CSNMPSessionBridge> {
 public:
  static const char className[];
  static const RegType methods[];

  explicit CSNMPSessionBridge(lua_State* L);
  virtual ~CSNMPSessionBridge() = default;

  int GetRootFromMIB(lua_State* L);
  int GetAllMIBs(lua_State* L);
  int AddMIBDirectory(lua_State* L);
  int AddMIBModule(lua_State* L);
  int GetOIDChildren(lua_State* L);
  int GetOIDTree(lua_State* L);
  int Open(lua_State* L);
  int SetCommunity(lua_State* L);
  int Close(lua_State* L);
  int IsOpen(lua_State* L);
  int GetValue(lua_State* L);
  int GetTree(lua_State* L);
  int GetTable(lua_State* L);
  int RunServer(lua_State* L);
  int StopServer(lua_State* L);
  int IsTrapOID(lua_State* L);

 private:
  std::string m_peer;  // empty: the local machine
  std::unique_ptr<NSNMP::CSNMPSession> m_session;
};
