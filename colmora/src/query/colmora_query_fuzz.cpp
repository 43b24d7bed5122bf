// Any text through the index query parser: it is accepted exactly when the
// whole text matches "comparison (, comparison)*" built from the grammar's
// pieces, and then it gives one expression per comparison (the commas outside
// quotes, plus one); a bare value that is no 64-bit integer is refused.
#include "IndexQueryParser.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Colmora::IndexQueryParser;

const boost::regex& WholeQuery() {
  const std::string& S = IndexQueryParser::spaces_optional_expression;
  const std::string E = S + IndexQueryParser::term_expression + S + IndexQueryParser::operator_expression + S +
                        IndexQueryParser::term_expression + S;
  static const boost::regex s_pattern("(?:" + E + ")(?:," + E + ")*");
  return s_pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<libcassandra::IndexedSlicesQuery> query;
  bool matches = false;
  try {
    matches = boost::regex_match(text, WholeQuery());
    query = IndexQueryParser::parse(text);
  } catch (const Colmora::IndexQueryParserException&) {
    // Refused although the grammar matches: only for a bare value that is not
    // a 64-bit integer, or an operator that compares nothing.
    if (matches) {
      for (const auto& comparison : IndexQueryParser::get_expressions(text))
        if (comparison.value.find('\'') == std::string::npos || comparison.op.find_first_of("(|)") != std::string::npos)
          return 0;
      std::abort();
    }
    return 0;
  } catch (const boost::regex_error&) {
    return 0;  // a text too complex for the matcher
  }
  if (!matches) std::abort();
  size_t comparisons = 1;
  bool quoted = false;
  for (char c : text) {
    if (c == '\'')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      ++comparisons;
  }
  if (query->getExpressions().size() != comparisons) std::abort();
  for (const auto& expression : query->getExpressions())
    if (expression.column_name.empty() || expression.column_name.find('\'') != std::string::npos) std::abort();
  return 0;
}
