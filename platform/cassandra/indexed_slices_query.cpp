/*
 * Gathers the conditions of an indexed query and the choice of columns to return. The public add
 * methods each fix an operator and hand over to Add, which keeps the expressions in call order.
 * The column choice is independent of them and is turned into a Thrift predicate on request.
 */
#include "libcassandra/indexed_slices_query.h"

#include "libcassandra/util.h"

namespace libcassandra {

using org::apache::cassandra::IndexOperator;

// Does not look for an earlier condition on the same column, so two calls can bound it from both
// sides: GTE 10 and then LT 20 are kept as two expressions.
void IndexedSlicesQuery::Add(const std::string& column, IndexOperator::type op, const std::string& value) {
  org::apache::cassandra::IndexExpression expression;
  expression.column_name = column;
  expression.op = op;
  expression.value = value;
  m_expressions.push_back(std::move(expression));
}

void IndexedSlicesQuery::addEqualsExpression(const std::string& column, const std::string& value) {
  Add(column, IndexOperator::EQ, value);
}
// The integer is sent in its serializeLong form, so 5 and the string "5" are different values to
// compare with.
void IndexedSlicesQuery::addEqualsExpression(const std::string& column, int64_t value) {
  Add(column, IndexOperator::EQ, serializeLong(value));
}
void IndexedSlicesQuery::addGtExpression(const std::string& column, const std::string& value) {
  Add(column, IndexOperator::GT, value);
}
void IndexedSlicesQuery::addGtExpression(const std::string& column, int64_t value) {
  Add(column, IndexOperator::GT, serializeLong(value));
}
void IndexedSlicesQuery::addGtEqualsExpression(const std::string& column, const std::string& value) {
  Add(column, IndexOperator::GTE, value);
}
void IndexedSlicesQuery::addGtEqualsExpression(const std::string& column, int64_t value) {
  Add(column, IndexOperator::GTE, serializeLong(value));
}
void IndexedSlicesQuery::addLtExpression(const std::string& column, const std::string& value) {
  Add(column, IndexOperator::LT, value);
}
void IndexedSlicesQuery::addLtExpression(const std::string& column, int64_t value) {
  Add(column, IndexOperator::LT, serializeLong(value));
}
void IndexedSlicesQuery::addLtEqualsExpression(const std::string& column, const std::string& value) {
  Add(column, IndexOperator::LTE, value);
}
void IndexedSlicesQuery::addLtEqualsExpression(const std::string& column, int64_t value) {
  Add(column, IndexOperator::LTE, serializeLong(value));
}

// Replaces all four settings together. With reversed set, the slice runs backwards, so start has
// to be the later column: "m" to "c", not "c" to "m". The count limits columns in a row, not rows.
void IndexedSlicesQuery::setRange(const std::string& start, const std::string& finish, bool reversed,
                                  int32_t count) {
  m_range.start = start;
  m_range.finish = finish;
  m_range.reversed = reversed;
  m_range.count = count;
}

// Names take precedence: once m_columns holds an entry, the range is ignored. Only the chosen part
// is marked as set, so the server never sees both.
org::apache::cassandra::SlicePredicate IndexedSlicesQuery::getPredicate() const {
  org::apache::cassandra::SlicePredicate predicate;
  if (!m_columns.empty())
    predicate.__set_column_names(m_columns);
  else
    predicate.__set_slice_range(m_range);
  return predicate;
}

}  // namespace libcassandra
