// Turns the query text of GetIndexedRangeSlices into index expressions:
// comparisons "column op value" separated by commas, e.g.
//
//   age >= 18, 'home town' = 'St. Ives, Cornwall'
//
// A term is a run of letters, digits and _ @ / & # . : ; or any text between
// single quotes (which are dropped). Operators: = == < > <= >=. A quoted value
// is text; a bare value is read as a signed 64-bit decimal integer (leading
// digits only: "12ab" reads 12, "1.5" reads 1). Anything else is refused with
// IndexQueryParserException ("Parser exception").
#pragma once

#include <libcassandra/indexed_slices_query.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Colmora {

class IndexQueryParserException : public std::exception {
public:
  const char* what() const noexcept override { return "Parser exception"; }
};

class IndexQueryParser {
public:
  struct Comparison {
    std::string column;  // quotes removed
    std::string op;
    std::string value;   // as written: quoted text or a bare integer
  };

  // A new query holding one expression per comparison, in text order.
  static std::unique_ptr<libcassandra::IndexedSlicesQuery> parse(const std::string& query);

  // The comparisons of the text in order; IndexQueryParserException unless
  // the whole text is comparisons separated by single commas.
  static std::vector<Comparison> get_expressions(const std::string& query);
  static std::unique_ptr<libcassandra::IndexedSlicesQuery> create_query(const std::vector<Comparison>& comparisons);
  static std::string clean_quote(const std::string& text);

  // The grammar's pieces: a term (bare or quoted), optional white space and an operator.
  static const std::string term_expression;
  static const std::string spaces_optional_expression;
  static const std::string operator_expression;
};

}  // namespace Colmora
