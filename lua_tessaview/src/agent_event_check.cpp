/*
 * Checks the shape of agent events and words the first fault found, without changing the event.
 * HasEventHeader establishes that the name is a text, which CheckEventMembers relies on when it
 * picks the checks for that name. Checker tests single members and writes the fault; the list and
 * campaign functions descend into nested objects and put their own key in front of it on the way
 * back. A nested fault thus reads from the outside in.
 */
#include "agent_event_check.h"

#include <climits>
#include <cmath>

namespace NTessaview {

namespace {

// Infinity and NaN are refused, so a number that passes can be compared and ordered.
bool IsNumber(const JSONObject& value) {
  const JSONObject::JSONType type = value.GetType();
  return type == JSONObject::JST_INT ||
         (type == JSONObject::JST_DOUBLE && std::isfinite(value.toDouble()));
}

// An integer count that fits an int.
bool IsCount(const JSONObject& value) {
  // The range is tested on the 64-bit value, before anything narrows it to int.
  if (value.GetType() == JSONObject::JST_INT)
    return !value.IsUnsigned() && value.toInt64() >= INT_MIN && value.toInt64() <= INT_MAX;
  if (value.GetType() != JSONObject::JST_DOUBLE) return false;
  const double count = value.toDouble();
  // The truncated value is compared, since that is what a conversion to int keeps: 2.5 passes as 2
  // and 2147483647.5 as 2147483647, but 2147483648.0 fails.
  return std::isfinite(count) && std::trunc(count) >= INT_MIN && std::trunc(count) <= INT_MAX;
}

// Optional members may be absent or null.
bool IsAbsent(const JSONObject& object, const char* name) {
  return !object.Exists(name) || object[name].IsNull();
}

// Tests members of one object, each call returning whether its member fits. Calls are chained with
// &&, so the chain stops at the first failure and the fault names that member. It holds references
// only, so the object and the fault text must outlive it.
class Checker {
public:
  Checker(const JSONObject& object, std::string& fault) : m_object(object), m_fault(fault) {}

  bool Text(const char* name) {
    return Expect(m_object[name].GetType() == JSONObject::JST_STRING, name, "a text");
  }
  bool OptionalText(const char* name) {
    // Optional excuses absence or null, not a wrong type: an accountID of 5 still fails.
    return IsAbsent(m_object, name) ||
           Expect(m_object[name].GetType() == JSONObject::JST_STRING, name, "a text");
  }
  bool Number(const char* name) { return Expect(IsNumber(m_object[name]), name, "a number"); }
  bool OptionalBool(const char* name) {
    return IsAbsent(m_object, name) ||
           Expect(m_object[name].GetType() == JSONObject::JST_BOOL, name, "a boolean");
  }
  bool Object(const char* name) {
    return Expect(m_object[name].GetType() == JSONObject::JST_OBJ, name, "an object");
  }
  bool OptionalObject(const char* name) { return IsAbsent(m_object, name) || Object(name); }

private:
  bool Expect(bool holds, const char* name, const char* what) {
    // Written on failure only; a passing check leaves the caller's text as it was.
    if (!holds) m_fault = std::string("member '") + name + "' is missing or not " + what;
    return holds;
  }

  const JSONObject& m_object;
  std::string& m_fault;
};

bool CheckInteractionList(const JSONObject& list, std::string& fault) {
  for (const auto& item : list) {
    const JSONObject& interaction = *item.second;
    // Building the checker only stores references, so it may precede the test that the entry is an
    // object.
    Checker check(interaction, fault);
    if (interaction.GetType() != JSONObject::JST_OBJ) {
      fault = "interaction '" + item.first + "' is not an object";
      return false;
    }
    if (!(check.Text("type") && check.OptionalText("initiative") &&
          check.OptionalText("accountID") && check.OptionalText("use_attention_level") &&
          check.Number("assignedSince") && check.OptionalBool("inWrapup"))) {
      // Extends the member's fault, for example to "interaction 'i1': member 'type' is missing or
      // not a text".
      fault = "interaction '" + item.first + "': " + fault;
      return false;
    }
  }
  return true;
}

bool CheckCampaign(const JSONObject& campaign, std::string& fault) {
  if (campaign.GetType() != JSONObject::JST_OBJ) {
    // Worded without a subject because CheckCampaigns puts "campaign '<key>': " in front.
    fault = "is not an object";
    return false;
  }
  Checker check(campaign, fault);
  // Must pass before the loop below walks the counts. An absent or null interactionList passes as
  // well and is still handed to CheckInteractionList.
  if (!check.Object("interactions") || !check.OptionalObject("interactionList")) return false;
  for (const auto& count : campaign["interactions"])
    if (!IsCount(*count.second)) {
      fault = "count of '" + count.first + "' is not an integer";
      return false;
    }
  return CheckInteractionList(campaign["interactionList"], fault);
}

// The "campaigns" member of a login or logout.
bool CheckCampaigns(const JSONObject& event, std::string& fault) {
  if (!Checker(event, fault).Object("campaigns")) return false;
  for (const auto& member : event["campaigns"])
    if (!CheckCampaign(*member.second, fault)) {
      // The outermost prefix, giving for example "campaign 'c1': interaction 'i1': member 'type'
      // is missing or not a text".
      fault = "campaign '" + member.first + "': " + fault;
      return false;
    }
  return true;
}

// The members shared by the interaction events.
bool CheckAttention(Checker& check, bool withId) {
  // withId is false for AttentionSwapped, which names an old and a new interaction instead of a
  // single interactionID.
  return check.Text("campaign") && check.Text("type") && (!withId || check.Text("interactionID")) &&
         check.OptionalText("accountID") && check.OptionalText("use_attention_level");
}

}  // namespace

bool HasEventHeader(const JSONObject& event) {
  // The object test comes first so that members are looked up only in an object.
  return event.GetType() == JSONObject::JST_OBJ &&
         event["event"].GetType() == JSONObject::JST_STRING && IsNumber(event["timestamp"]);
}

bool CheckEventMembers(const JSONObject& event, std::string& fault) {
  Checker check(event, fault);
  // Needs an event that passed HasEventHeader, as the type of the name is not tested again here.
  const std::string& name = event["event"].GetText();
  // Members are checked in the order written, so a login lacking both initialState and campaigns
  // is reported for initialState.
  if (name == "AgentLogin")
    return check.Text("initialState") && check.OptionalText("vcc") && CheckCampaigns(event, fault);
  if (name == "AgentLogout") return check.OptionalText("vcc") && CheckCampaigns(event, fault);
  if (name == "ChangeAgentState") return check.Text("state");
  if (name == "AddAgentToCampaign") return check.Text("campaign") && check.OptionalText("vcc");
  if (name == "RemoveAgentFromCampaign") return check.Text("campaign");
  if (name == "RequestAttention")
    return CheckAttention(check, true) && check.OptionalText("initiative");
  if (name == "AttentionInWrapup" || name == "AttentionEnd") return CheckAttention(check, true);
  if (name == "AttentionSwapped")
    return CheckAttention(check, false) && check.OptionalText("initiative") &&
           check.Text("oldInteractionID") && check.Text("newInteractionID");
  // An unlisted name passes with the fault untouched, so a new event type whose members are read
  // needs its own branch above.
  return true;  // other events only move the ordering state
}

}  // namespace NTessaview
