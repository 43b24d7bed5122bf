/*
 * Builds the JSON of the query conditions. ToJson makes a new tree from the current fields at each
 * call, so an edit shows in the next search, and MustCondition asks its members for theirs, which
 * lets one MustCondition hold another.
 */
#include "Conditions.h"

#include <stdexcept>

namespace CppElastic {

TermCondition::Ptr TermCondition::Create(const std::string& field, const std::string& value) {
  return std::make_shared<TermCondition>(field, value);
}

TermCondition::TermCondition(const std::string& field, const std::string& value)
    : m_field(field), m_value(value) {}

JSONObject TermCondition::ToJson() const {
  JSONObject json = JSONObject::MakeObject();
  // Field "state" with value "open" gives {"term":{"state":"open"}}.
  json["term"][m_field] = m_value;
  return json;
}

TermsCondition::Ptr TermsCondition::Create(const std::string& field,
                                           const std::vector<std::string>& values) {
  return std::make_shared<TermsCondition>(field, values);
}

TermsCondition::TermsCondition(const std::string& field, const std::vector<std::string>& values)
    : m_field(field), m_values(values) {}

JSONObject TermsCondition::ToJson() const {
  JSONObject values = JSONObject::MakeArray();
  // With no values the array stays empty, and Elasticsearch then matches no document.
  for (const auto& value : m_values) {
    values.Append(JSONObject(value));
  }
  JSONObject json = JSONObject::MakeObject();
  json["terms"][m_field] = values;
  return json;
}

MustCondition::Ptr MustCondition::Create(const std::vector<Condition::Ptr>& conditions,
                                         bool asFilter) {
  return std::make_shared<MustCondition>(conditions, asFilter);
}

MustCondition::MustCondition(const std::vector<Condition::Ptr>& conditions, bool asFilter)
    : m_asFilter(asFilter) {
  // Added one by one so that a null pointer is refused here too.
  for (const auto& condition : conditions) {
    AddCondition(condition);
  }
}

// Refusing null lets ToJson use each pointer unchecked. The condition is shared, not copied, so a
// later SetValue on it also changes this one.
void MustCondition::AddCondition(const Condition::Ptr& condition) {
  if (!condition) {
    throw std::invalid_argument("CppElastic::MustCondition: empty condition");
  }
  m_conditions.push_back(condition);
}

JSONObject MustCondition::ToJson() const {
  JSONObject conditions = JSONObject::MakeArray();
  for (const auto& condition : m_conditions) {
    conditions.Append(condition->ToJson());
  }
  JSONObject json = JSONObject::MakeObject();
  // Without conditions the array is empty, and such a "bool" matches every document.
  json["bool"][m_asFilter ? "filter" : "must"] = conditions;
  return json;
}

}  // namespace CppElastic
