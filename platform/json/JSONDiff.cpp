/*
 * Compares two values recursively and returns a new value with a state on each node. Two objects
 * are matched by name and two arrays by position, and a change inside travels up as UPDATED; other
 * pairs are settled by equality. Marks are set on deep copies, so neither operand is altered.
 */
#include "JSONObject.h"

void JSONObject::MarkAll(JSONDiffState state) {
  m_diffState = state;
  if (m_type == JST_OBJ) {
    for (auto& member : m_value.members) {
      member.second->MarkAll(state);
    }
  } else if (m_type == JST_ARRAY) {
    for (JSONObject& element : m_value.array) {
      element.MarkAll(state);
    }
  }
}

JSONObject JSONObject::Diff(const JSONObject& other) const {
  JSONObject result;
  // Containers of one kind are compared member by member; the top is UPDATED
  // when any inner value changed.
  if (m_type == JST_OBJ && other.m_type == JST_OBJ) {
    result = MakeObject();
    Members& out = result.m_value.members;
    bool changed = false;
    for (const auto& theirs : other.m_value.members) {
      auto mine = m_value.members.find(theirs.first);
      JSONObject value;
      if (mine == m_value.members.end()) {
        value = *theirs.second;
        value.MarkAll(JSDS_ADDED);
      } else {
        // The recursive call sets the member's own state, which the line below folds into this
        // object's.
        value = mine->second->Diff(*theirs.second);
      }
      changed = changed || value.m_diffState != JSDS_NONE;
      out.emplace(theirs.first, std::make_shared<JSONObject>(std::move(value)));
    }
    for (const auto& mine : m_value.members) {
      // out already holds each name of other, so a name not found there exists only in this value.
      if (out.find(mine.first) == out.end()) {
        auto gone = std::make_shared<JSONObject>(*mine.second);
        gone->MarkAll(JSDS_DELETED);
        out.emplace(mine.first, std::move(gone));
        changed = true;
      }
    }
    result.m_diffState = changed ? JSDS_UPDATED : JSDS_NONE;
    return result;
  }
  if (m_type == JST_ARRAY && other.m_type == JST_ARRAY) {
    result = MakeArray();
    JSONArray& out = result.m_value.array;
    const JSONArray& mine = m_value.array;
    const JSONArray& theirs = other.m_value.array;
    bool changed = mine.size() != theirs.size();
    // Elements are matched by position alone: [1,2] against [0,1,2] gives UPDATED, UPDATED, ADDED,
    // not one insertion at the front.
    for (size_t i = 0; i < theirs.size(); ++i) {
      if (i < mine.size()) {
        out.push_back(mine[i].Diff(theirs[i]));
        changed = changed || out.back().m_diffState != JSDS_NONE;
      } else {
        out.push_back(theirs[i]);
        out.back().MarkAll(JSDS_ADDED);
      }
    }
    for (size_t i = theirs.size(); i < mine.size(); ++i) {
      out.push_back(mine[i]);
      out.back().MarkAll(JSDS_DELETED);
    }
    result.m_diffState = changed ? JSDS_UPDATED : JSDS_NONE;
    return result;
  }
  // From nothing to a value, every inner value is new; from a value to
  // nothing, every inner value is gone; otherwise the new value replaces the old.
  if (m_type == JST_NULL && other.m_type != JST_NULL) {
    result = other;
    result.MarkAll(JSDS_ADDED);
  } else if (other.m_type == JST_NULL && m_type != JST_NULL) {
    result = *this;
    result.MarkAll(JSDS_DELETED);
  } else {
    result = other;
    // Copies carry their source's states along, so states left from an earlier Diff are cleared
    // here.
    result.MarkAll(JSDS_NONE);
  }
  // This overrides the top mark set above: for {"a":null} against {"a":1}, member a ends as
  // UPDATED, and ADDED stays only on values inside the new one.
  result.m_diffState = *this == other ? JSDS_NONE : JSDS_UPDATED;
  return result;
}
