// Any text through the index query parser: it is refused, or it gives exactly
// one expression per comparison (the commas outside quotes, plus one).
#include "IndexQueryParser.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<libcassandra::IndexedSlicesQuery> query;
  try {
    query = Colmora::IndexQueryParser::parse(text);
  } catch (const Colmora::IndexQueryParserException&) {
    return 0;
  } catch (const boost::regex_error&) {
    return 0;  // a text too complex for the matcher
  }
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
