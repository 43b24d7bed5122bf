// Argument kinds of the Deskhand methods beyond the frame's: optional numbers
// and texts, the four record arrays and the level table. Every check throws
// (the bridge's Type_error), so whatever was read so far is freed on the
// way out; fields are read without metamethods.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "AgentServiceRecords.h"

namespace NDeskhand {

// nil or missing: 0; else Lua's number check.
double ReadOptionalNumber(lua_State* L, int position);
// nil or missing: the default; else the string check.
std::string ReadOptionalText(lua_State* L, int position, const char* byDefault);

std::vector<NAgentServiceClient::AccountSkill> ReadAccountSkills(lua_State* L, int position);
std::vector<NAgentServiceClient::AgentSkill> ReadAgentSkills(lua_State* L, int position);
std::vector<NAgentServiceClient::AttentionLevel::Members> ReadLevelMembers(lua_State* L, int position);
std::vector<NAgentServiceClient::AttentionLevel::AccountAssignment> ReadAccountAssignments(lua_State* L,
                                                                                            int position);
// Level id (a text, or a number taken as its text) to the set of account ids.
std::map<std::string, std::set<std::string>> ReadLevelTable(lua_State* L, int position);

}  // namespace NDeskhand
