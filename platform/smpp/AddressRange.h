// The address_range of a bind as the server matches destinations against it:
// empty takes every address; a regular expression must match the whole
// address, in time linear in its length whatever the client sent (RE2, no
// backtracking); a text that is no expression is compared as it stands.
#pragma once

#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace libsmpp {

class CAddressRange {
public:
  // Null for an expression that cannot be matched in linear time
  // (back-references, look-arounds, huge repetitions): its bind is refused.
  static std::shared_ptr<const CAddressRange> Parse(const std::string& range);
  ~CAddressRange();

  bool Takes(const std::string& address) const;

private:
  CAddressRange() = default;

  std::string m_literal;
  std::unique_ptr<re2::RE2> m_expression;  // null: m_literal, or empty for all
};

}  // namespace libsmpp
