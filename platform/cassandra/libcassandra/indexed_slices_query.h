// A secondary-index query: index expressions over one column family, the
// columns wanted from each matching row, and where to start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cassandra_thrift/cassandra_types.h>

namespace libcassandra {

class IndexedSlicesQuery {
public:
  // Text values are sent as their bytes, integers as LongType (eight bytes).
  void addEqualsExpression(const std::string& column, const std::string& value);
  void addEqualsExpression(const std::string& column, int64_t value);
  void addGtExpression(const std::string& column, const std::string& value);
  void addGtExpression(const std::string& column, int64_t value);
  void addGtEqualsExpression(const std::string& column, const std::string& value);
  void addGtEqualsExpression(const std::string& column, int64_t value);
  void addLtExpression(const std::string& column, const std::string& value);
  void addLtExpression(const std::string& column, int64_t value);
  void addLtEqualsExpression(const std::string& column, const std::string& value);
  void addLtEqualsExpression(const std::string& column, int64_t value);

  void setColumnFamily(const std::string& columnFamily) { m_columnFamily = columnFamily; }
  void setRowCount(int32_t count) { m_rowCount = count; }
  // Non-empty names select those columns; otherwise the range below applies.
  void setColumns(const std::vector<std::string>& names) { m_columns = names; }
  void setRange(const std::string& start, const std::string& finish, bool reversed, int32_t count);
  void setConsistencyLevel(org::apache::cassandra::ConsistencyLevel::type level) { m_level = level; }
  void setStartKey(const std::string& key) { m_startKey = key; }

  const std::vector<org::apache::cassandra::IndexExpression>& getExpressions() const { return m_expressions; }
  const std::string& getColumnFamily() const { return m_columnFamily; }
  int32_t getRowCount() const { return m_rowCount; }
  const std::string& getStartKey() const { return m_startKey; }
  org::apache::cassandra::ConsistencyLevel::type getConsistencyLevel() const { return m_level; }
  org::apache::cassandra::SlicePredicate getPredicate() const;

private:
  void Add(const std::string& column, org::apache::cassandra::IndexOperator::type op, const std::string& value);

  std::vector<org::apache::cassandra::IndexExpression> m_expressions;
  std::string m_columnFamily;
  int32_t m_rowCount = 100;
  std::vector<std::string> m_columns;
  org::apache::cassandra::SliceRange m_range;  // empty bounds, forward, 100 columns
  org::apache::cassandra::ConsistencyLevel::type m_level = org::apache::cassandra::ConsistencyLevel::DEFAULT;
  std::string m_startKey;
};

}  // namespace libcassandra
