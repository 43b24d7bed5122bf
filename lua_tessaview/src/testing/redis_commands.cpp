/*
 * Loads command sets from JSON and runs them on a test Redis server with times relative to a given
 * "now". SeedRedis passes every argument through WithNow, which writes times through NumberText;
 * one `now` serves the whole set, so its times stay consistent.
 */
#include "redis_commands.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace NTessaviewTest {

namespace {

// 90 becomes "90.000" and then "90", and 2.5 becomes "2.5". The decimal point stops the stripping,
// so 100 keeps its zeros.
std::string NumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string result(text);
  // Whole seconds read as integers, like the services write them.
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

}  // namespace

std::string WithNow(const std::string& argument, double now) {
  static const std::string open = "${now";
  std::string result;
  size_t from = 0;
  while (true) {
    // With now 1000, "a${now-90}b" has the offset "-90", so "a910" is added and the search goes on
    // at "b".
    const size_t at = argument.find(open, from);
    if (at == std::string::npos) break;
    const size_t close = argument.find('}', at);
    if (close == std::string::npos) throw std::invalid_argument("unclosed placeholder: " + argument);
    const std::string offset = argument.substr(at + open.size(), close - at - open.size());
    double moved = now;
    if (!offset.empty()) {
      size_t used = 0;
      moved += std::stod(offset, &used);
      // std::stod alone would accept "5" or "-90x"; the first lacks a sign and the second leaves
      // text unread, so both are refused.
      if (used != offset.size() || (offset[0] != '+' && offset[0] != '-'))
        throw std::invalid_argument("bad placeholder: " + argument);
    }
    result += argument.substr(from, at - from) + NumberText(moved);
    from = close + 1;
  }
  return result + argument.substr(from);
}

void SeedRedis(RedisTestServer& server, const JSONObject& commands, double now) {
  for (const JSONObject& command : commands.toArray()) {
    std::vector<std::string> arguments;
    for (const JSONObject& argument : command.toArray())
      arguments.push_back(WithNow(argument.toString(), now));
    server.Run(arguments);
  }
}

JSONObject LoadRedisFixture(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << file.rdbuf();
  return JSONObject::StaticParse(text.str());
}

}  // namespace NTessaviewTest
