// The Lua-table requests FilterView and GetAgentsCountByState, run against
// anything that hands out published VCC copies and the cluster time (the
// store in production, a fixture in tests).
#pragma once

#include <string>

#include <lua.hpp>

#include "vcc_data.h"

namespace NTessaview {

class IFilterSource {
public:
  virtual ~IFilterSource() = default;
  // Empty when the VCC is not published; `secondsSinceUpdate` is always set.
  virtual vccsnapshot_ptr GetVCC(const std::string& vcc, int& secondsSinceUpdate) = 0;
  virtual double GetUTCTime() = 0;
};

enum class FilterRequestKind { FilterView, CountByState };

// Reads the request table at argument 2 and pushes (results, seconds since
// the last publication), or nothing when the VCC is not published. Every
// fault comes back as a C++ exception with the Lua error's text; the
// caller's CallGuarded raises it once the request's objects are gone.
int RunFilterRequest(lua_State* L, FilterRequestKind kind, IFilterSource& source);

}  // namespace NTessaview
