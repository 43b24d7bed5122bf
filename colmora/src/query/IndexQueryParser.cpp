#include "IndexQueryParser.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace Colmora {

const std::string IndexQueryParser::term_expression = "(?:[[:alnum:]_@/&#\\.\\:;]+|'[^']+')";
const std::string IndexQueryParser::spaces_optional_expression = "[[:space:]]*";
const std::string IndexQueryParser::operator_expression = "[(<|>|=)]={0,1}";

namespace {

const std::string& T = IndexQueryParser::term_expression;
const std::string& S = IndexQueryParser::spaces_optional_expression;
const std::string& O = IndexQueryParser::operator_expression;

const std::string& Expression() {
  static const std::string s_expression = S + T + S + O + S + T + S;
  return s_expression;
}

const boost::regex& Validation() {
  static const boost::regex s_pattern("(?:" + Expression() + ")(?:," + Expression() + ")*");
  return s_pattern;
}

const boost::regex& Splitting() {
  static const boost::regex s_pattern(S + "(" + T + S + O + S + T + ")" + S + ",{0,1}" + S);
  return s_pattern;
}

const boost::regex& Comparison() {
  static const boost::regex s_pattern(S + "(" + T + ")" + S + "(" + O + ")" + S + "(" + T + ")" + S);
  return s_pattern;
}

// A bare value: leading white space skipped, digits up to the first character
// that cannot continue the number.
int64_t ReadInteger(const std::string& text) {
  std::istringstream stream(text);
  int64_t value = 0;
  if (!(stream >> value)) throw IndexQueryParserException();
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
  if (!validate_query(query)) throw IndexQueryParserException();
  return create_query(get_expressions(query));
}

bool IndexQueryParser::validate_query(const std::string& query) { return boost::regex_match(query, Validation()); }

std::vector<std::string> IndexQueryParser::get_expressions(const std::string& query) {
  std::vector<std::string> expressions;
  auto begin = query.cbegin();
  boost::smatch match;
  while (begin != query.cend() && boost::regex_search(begin, query.cend(), match, Splitting())) {
    if (match[1].length() > 0) expressions.push_back(match[1].str());
    if (match[0].second == begin) break;  // an empty match would not move on
    begin = match[0].second;
  }
  return expressions;
}

std::unique_ptr<libcassandra::IndexedSlicesQuery> IndexQueryParser::create_query(
    const std::vector<std::string>& expressions) {
  auto query = std::make_unique<libcassandra::IndexedSlicesQuery>();
  for (const std::string& expression : expressions) {
    auto begin = expression.cbegin();
    boost::smatch match;
    while (begin != expression.cend() && boost::regex_search(begin, expression.cend(), match, Comparison())) {
      const std::string column = clean_quote(match[1].str());
      const std::string op = match[2].str();
      const std::string value = match[3].str();
      if (value.find('\'') != std::string::npos)
        AddExpression(*query, op, column, clean_quote(value));
      else
        AddExpression(*query, op, column, ReadInteger(value));
      if (match[0].second == begin) break;
      begin = match[0].second;
    }
  }
  return query;
}

std::string IndexQueryParser::clean_quote(const std::string& text) {
  std::string cleaned = text;
  cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\''), cleaned.end());
  return cleaned;
}

}  // namespace Colmora
