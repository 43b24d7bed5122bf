#include "IndexQueryParser.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdint>
#include <charconv>

namespace Colmora {

const std::string IndexQueryParser::term_expression = "(?:[[:alnum:]_@/&#\\.\\:;]+|'[^']+')";
const std::string IndexQueryParser::spaces_optional_expression = "[[:space:]]*";
const std::string IndexQueryParser::operator_expression = "[(<|>|=)]={0,1}";

namespace {

const std::string& T = IndexQueryParser::term_expression;
const std::string& S = IndexQueryParser::spaces_optional_expression;
const std::string& O = IndexQueryParser::operator_expression;

// One comparison (column, operator, value) and what ends it: a comma or the
// end of the text. Matched where the previous one ended, each comparison in
// one pass, which is what a full match of "comparison (, comparison)*" takes
// (terms hold no comma outside quotes, so where one ends is never in doubt).
// The C library's character classes: no locale lookups per character.
typedef boost::basic_regex<char, boost::c_regex_traits<char>> Pattern;

const Pattern& ComparisonPattern() {
  static const Pattern s_pattern(S + "(" + T + ")" + S + "(" + O + ")" + S + "(" + T + ")" + S + "(,|\\z)");
  return s_pattern;
}

// A bare value: the decimal integer of its leading digits ("12ab" is 12,
// "1.9" is 1). The grammar lets no white space or sign into a bare term, so
// this reads what stream extraction would, without a stream per value.
int64_t ReadInteger(const std::string& text) {
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) throw IndexQueryParserException();
  return value;
}

template <class Value>
void AddExpression(libcassandra::IndexedSlicesQuery& query, const std::string& op, const std::string& column,
                   const Value& value) {
  if (op == "=" || op == "==")
    query.addEqualsExpression(column, value);
  else if (op == "<")
    query.addLtExpression(column, value);
  else if (op == ">")
    query.addGtExpression(column, value);
  else if (op == "<=")
    query.addLtEqualsExpression(column, value);
  else if (op == ">=")
    query.addGtEqualsExpression(column, value);
  else
    // "(", ")" and "|" pass the grammar but compare nothing; dropping the
    // comparison would widen the result, so the query is refused.
    throw IndexQueryParserException();
}

}  // namespace

std::unique_ptr<libcassandra::IndexedSlicesQuery> IndexQueryParser::parse(const std::string& query) {
  return create_query(get_expressions(query));
}

std::vector<IndexQueryParser::Comparison> IndexQueryParser::get_expressions(const std::string& query) {
  std::vector<Comparison> comparisons;
  auto begin = query.cbegin();
  boost::smatch match;
  do {
    if (!boost::regex_search(begin, query.cend(), match, ComparisonPattern(), boost::match_continuous))
      throw IndexQueryParserException();
    comparisons.push_back({clean_quote(match[1].str()), match[2].str(), match[3].str()});
    begin = match[0].second;
  } while (match[4].length() > 0);  // a comma: another comparison must follow
  return comparisons;
}

std::unique_ptr<libcassandra::IndexedSlicesQuery> IndexQueryParser::create_query(
    const std::vector<Comparison>& comparisons) {
  auto query = std::make_unique<libcassandra::IndexedSlicesQuery>();
  for (const Comparison& comparison : comparisons) {
    if (comparison.value.find('\'') != std::string::npos)
      AddExpression(*query, comparison.op, comparison.column, clean_quote(comparison.value));
    else
      AddExpression(*query, comparison.op, comparison.column, ReadInteger(comparison.value));
  }
  return query;
}

std::string IndexQueryParser::clean_quote(const std::string& text) {
  std::string cleaned = text;
  cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\''), cleaned.end());
  return cleaned;
}

}  // namespace Colmora
