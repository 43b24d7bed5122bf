// The marshal types that order column names and check names and values:
// BytesType, AsciiType, UTF8Type, LongType, CounterColumnType and
// CompositeType(...). Names come as Cassandra writes them, with or without
// the org.apache.cassandra.db.marshal. prefix.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace memcassandra {

class CDataType {
public:
  enum Kind { BYTES, ASCII, UTF8, LONG, COUNTER, COMPOSITE };

  // Throws std::invalid_argument naming the type when it is not one of ours.
  static std::shared_ptr<const CDataType> Parse(const std::string& name);

  Kind GetKind() const { return m_kind; }
  const std::string& FullName() const { return m_fullName; }
  int Compare(const std::string& a, const std::string& b) const;
  // Empty when the bytes are a valid value of the type, else the reason.
  std::string Validate(const std::string& bytes) const;

private:
  CDataType(Kind kind, std::vector<std::shared_ptr<const CDataType>> components);

  int CompareComposite(const std::string& a, const std::string& b) const;
  std::string ValidateComposite(const std::string& bytes) const;

  Kind m_kind;
  std::vector<std::shared_ptr<const CDataType>> m_components;
  std::string m_fullName;
};

// Orders a std::map of names by a column family's comparator.
struct CNameLess {
  const CDataType* type;
  bool operator()(const std::string& a, const std::string& b) const { return type->Compare(a, b) < 0; }
};

}  // namespace memcassandra
