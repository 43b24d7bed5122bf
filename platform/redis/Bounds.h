// A score range of a sorted set, written the way ZRANGEBYSCORE expects it.
#pragma once

#include <string>

namespace CppRedis {

class Bounds {
public:
  // From `score` (itself included when `included`) up to plus infinity.
  // Throws std::invalid_argument for NaN.
  static Bounds FromPlusInfTo(double score, bool included);

  const std::string& Min() const { return m_min; }
  const std::string& Max() const { return m_max; }

private:
  Bounds(std::string min, std::string max) : m_min(std::move(min)), m_max(std::move(max)) {}

  std::string m_min;
  std::string m_max;
};

// The score as Redis reads it back to the same double (17 significant
// digits), so that a bound never slips past a neighbouring score.
std::string ScoreText(double score);

}  // namespace CppRedis
