/*
 * Turns a score into the textual bounds of a Redis score range, rejecting NaN and spelling out
 * infinities.
 */
#include "Bounds.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace CppRedis {

std::string ScoreText(double score) {
  if (std::isnan(score)) {
    throw std::invalid_argument("CppRedis: a score cannot be NaN");
  }
  if (std::isinf(score)) {
    return score > 0 ? "+inf" : "-inf";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", score);
  return text;
}

Bounds Bounds::FromPlusInfTo(double score, bool included) {
  std::string min = ScoreText(score);
  // A leading parenthesis makes the bound exclusive: 1.5 becomes "(1.5".
  return Bounds(included ? min : "(" + min, "+inf");
}

}  // namespace CppRedis
