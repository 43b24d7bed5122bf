// Query conditions of the Elasticsearch client, each written as its piece
// of the query DSL. Conditions are plain values: whoever edits one shared by
// several searches serialises the edits and the searches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JSONObject.h"

namespace CppElastic {

class Condition {
public:
  typedef std::shared_ptr<Condition> Ptr;
  virtual ~Condition() = default;
  virtual JSONObject ToJson() const = 0;
};

// {"term": {field: value}}: the field holds exactly the value.
class TermCondition : public Condition {
public:
  typedef std::shared_ptr<TermCondition> Ptr;
  static Ptr Create(const std::string& field, const std::string& value);
  TermCondition(const std::string& field, const std::string& value);

  void SetValue(const std::string& value) { m_value = value; }
  JSONObject ToJson() const override;

private:
  std::string m_field;
  std::string m_value;
};

// {"terms": {field: [values]}}: the field holds one of the values.
class TermsCondition : public Condition {
public:
  typedef std::shared_ptr<TermsCondition> Ptr;
  static Ptr Create(const std::string& field, const std::vector<std::string>& values);
  TermsCondition(const std::string& field, const std::vector<std::string>& values);

  JSONObject ToJson() const override;

private:
  std::string m_field;
  std::vector<std::string> m_values;
};

// {"bool": {"must": [...]}}: every condition holds. With `asFilter` the
// conditions go to "filter" instead, which selects the same documents
// without scoring them.
class MustCondition : public Condition {
public:
  typedef std::shared_ptr<MustCondition> Ptr;
  static Ptr Create(const std::vector<Condition::Ptr>& conditions, bool asFilter);
  MustCondition(const std::vector<Condition::Ptr>& conditions, bool asFilter);

  void ClearConditions() { m_conditions.clear(); }
  void AddCondition(const Condition::Ptr& condition);
  JSONObject ToJson() const override;

private:
  std::vector<Condition::Ptr> m_conditions;
  bool m_asFilter;
};

}  // namespace CppElastic
