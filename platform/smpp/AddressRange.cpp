#include "AddressRange.h"

#include <re2/re2.h>

namespace libsmpp {

namespace {

// Compiled state of one range stays small; ranges are at most 40 bytes.
constexpr int64_t kRangeMemory = 1 << 20;

// Errors of text that is no expression at all, as opposed to one that uses
// what a linear-time matcher leaves out.
bool NotAnExpression(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadCharClass: case RE2::ErrorBadCharRange: case RE2::ErrorMissingBracket:
    case RE2::ErrorMissingParen: case RE2::ErrorTrailingBackslash: case RE2::ErrorRepeatArgument:
    case RE2::ErrorRepeatOp:
      return true;
    default:
      return false;
  }
}

}  // namespace

CAddressRange::~CAddressRange() = default;

std::shared_ptr<const CAddressRange> CAddressRange::Parse(const std::string& range) {
  std::shared_ptr<CAddressRange> parsed(new CAddressRange);
  if (range.empty()) return parsed;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_max_mem(kRangeMemory);
  auto expression = std::make_unique<RE2>(range, options);
  if (expression->ok()) {
    parsed->m_expression = std::move(expression);
  } else if (NotAnExpression(expression->error_code())) {
    parsed->m_literal = range;
  } else {
    return nullptr;
  }
  return parsed;
}

bool CAddressRange::Takes(const std::string& address) const {
  if (m_expression) return RE2::FullMatch(address, *m_expression);
  return m_literal.empty() || address == m_literal;
}

}  // namespace libsmpp
