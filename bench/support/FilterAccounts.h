// Benchmark support: the "accounts" of a campaign in the filter-fixture JSON
// (lua_tessaview/src/testing/filter_fixture.h): accounts "a0", "a1", ... of
// type CALL, each carrying the attention levels "l0", "l1", ...
#pragma once

#include <string>

inline std::string FilterAccountsJson(int accounts, int levels) {
  std::string json;
  for (int a = 0; a < accounts; ++a) {
    json += (a ? "," : "") + std::string("\"a") + std::to_string(a) +
            "\": {\"type\": \"CALL\", \"attentionLevels\": [";
    for (int l = 0; l < levels; ++l) json += (l ? ",\"l" : "\"l") + std::to_string(l) + "\"";
    json += "]}";
  }
  return json;
}
