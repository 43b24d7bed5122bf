/*
 * Puts one SMPP client connection behind a Lua object. Methods and properties go to a library
 * client that is made on first need; events come back on library threads by one of two roads.
 * Without Norvik an incoming message is queued until the script fetches it; with Norvik each event
 * becomes a posted record whose work later calls the stored Lua function. Wrong arguments, and
 * calls that do not fit the mode, are reported by throwing std::runtime_error.
 */
#include "LuaSMPPClient.h"

#include "ModuleState.h"
#include "NorvikCallback.h"
#include "Trace.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Shortwire {

namespace {

// Pushes the function stored under ref; false (nothing pushed) when none is.
bool PushCallback(lua_State* L, int ref) {
  // Both values mean that no function is held: LUA_NOREF is the starting value, and LUA_REFNIL is
  // what luaL_ref gives for nil.
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

// One field that messageSettings accepts, with the Lua type it must have when it is present.
struct CSettingField {
  const char* name;
  int type;
};
// Drives only the type check in SetMessageSettings. A new setting must also be read there and
// written in GetMessageSettings; a number field left out here would let a text such as "abc"
// through, which lua_tonumber reads as 0.
const CSettingField s_settingFields[] = {
    {"deliverDataCoding", LUA_TNUMBER},   {"serverDefaultEncoding", LUA_TNUMBER},
    {"enableGSM7bitPacking", LUA_TBOOLEAN}, {"maxMessageLength", LUA_TNUMBER},
    {"enableMessageConcatenation", LUA_TBOOLEAN}, {"enablePayload", LUA_TBOOLEAN},
    {"enableSubmitMulti", LUA_TBOOLEAN},
};

}  // namespace

const char CLuaSMPPClient::className[] = "Client";

const CLuaSMPPClient::RegType CLuaSMPPClient::methods[] = {
    {"Bind", &CLuaSMPPClient::Bind},
    {"Unbind", &CLuaSMPPClient::Unbind},
    {"IsBound", &CLuaSMPPClient::IsBound},
    {"SendMessage", &CLuaSMPPClient::SendMessage},
    {"GetMessage", &CLuaSMPPClient::GetMessage},
    {"GetMessages", &CLuaSMPPClient::GetMessages},
    {nullptr, nullptr}};

// The two callback properties read as nil even while a function is set, because ReadsNil does not
// look at the stored reference.
const CLuaSMPPClient::RegType CLuaSMPPClient::getters[] = {
    {"serverIP", &CLuaSMPPClient::GetServerIP},
    {"serverPort", &CLuaSMPPClient::GetServerPort},
    {"bindMode", &CLuaSMPPClient::GetBindMode},
    {"systemId", &CLuaSMPPClient::GetSystemId},
    {"systemType", &CLuaSMPPClient::GetSystemType},
    {"password", &CLuaSMPPClient::GetPassword},
    {"addressRange", &CLuaSMPPClient::GetAddressRange},
    {"messageSettings", &CLuaSMPPClient::GetMessageSettings},
    {"onConnectionLost", &CLuaSMPPClient::ReadsNil},
    {"onIncomingMessage", &CLuaSMPPClient::ReadsNil},
    {nullptr, nullptr}};

const CLuaSMPPClient::RegType CLuaSMPPClient::setters[] = {
    {"serverIP", &CLuaSMPPClient::SetServerIP},
    {"serverPort", &CLuaSMPPClient::SetServerPort},
    {"bindMode", &CLuaSMPPClient::SetBindMode},
    {"systemId", &CLuaSMPPClient::SetSystemId},
    {"systemType", &CLuaSMPPClient::SetSystemType},
    {"password", &CLuaSMPPClient::SetPassword},
    {"addressRange", &CLuaSMPPClient::SetAddressRange},
    {"messageSettings", &CLuaSMPPClient::SetMessageSettings},
    {"onConnectionLost", &CLuaSMPPClient::SetOnConnectionLost},
    {"onIncomingMessage", &CLuaSMPPClient::SetOnIncomingMessage},
    {nullptr, nullptr}};

// Makes no library client yet; CheckClient does that. The callback object keeps a plain pointer to
// this object, so it must not be called once this object is gone.
CLuaSMPPClient::CLuaSMPPClient(lua_State*) : m_callbacks(std::make_shared<CLuaCallbacks>()) {
  SHORTWIRE_TRACE("CLuaSMPPClient");
  m_callbacksImpl = std::make_shared<CESMECallbackImpl>(this);
}

CLuaSMPPClient::~CLuaSMPPClient() {
  SHORTWIRE_TRACE("~CLuaSMPPClient");
  // The library client goes first: once it is gone no library thread can
  // reach the queue or this object.
  m_client.reset();
}

// The references are given back here because the destructor has no Lua state to call luaL_unref
// with. This must come before the base class's gc_T, after which the object may no longer be used.
int CLuaSMPPClient::gc_T(lua_State* L) {
  if (test(L, 1)) {
    auto* memory = static_cast<userdataType*>(lua_touserdata(L, 1));
    if (memory->collectable && memory->pT) memory->pT->ReleaseCallbacks(L);
  }
  return HybridObjectWithProperties<CLuaSMPPClient>::gc_T(L);
}

// Setting each reference to LUA_NOREF lets a second call do nothing, and keeps a record that still
// reaches the block from looking up a freed slot, which luaL_ref may since have given to another
// value.
void CLuaSMPPClient::ReleaseCallbacks(lua_State* L) {
  for (int* ref : {&m_callbacks->m_onConnectionLost, &m_callbacks->m_onIncomingMessage}) {
    if (*ref != LUA_NOREF && *ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    *ref = LUA_NOREF;
  }
}

// Gives the library client, making it with an empty address, port 0 and transceiver mode when
// there is none, so properties can be read and set before Bind. Unbind keeps the client, so it
// lives until the destructor.
libsmpp::CSMPPClient& CLuaSMPPClient::CheckClient() {
  if (!m_client)
    m_client = std::make_shared<libsmpp::CSMPPClient>(m_callbacksImpl, "", 0, libsmpp::BIND_TYPE_TRANSCEIVER);
  return *m_client;
}

// Methods.

int CLuaSMPPClient::Bind(lua_State* L) {
  libsmpp::CSMPPClient& client = CheckClient();
  // A link that is up is taken down first, so Bind on a bound client starts a new one. The
  // library's result goes to the script unchanged.
  if (client.IsBound()) client.Unbind();
  lua_pushinteger(L, client.Bind());
  return 1;
}

int CLuaSMPPClient::Unbind(lua_State*) {
  libsmpp::CSMPPClient& client = CheckClient();
  if (client.IsBound()) client.Unbind();
  return 0;
}

int CLuaSMPPClient::IsBound(lua_State* L) {
  // Looks at m_client directly rather than through CheckClient, so that merely asking makes no
  // library client; without one the answer is false.
  lua_pushboolean(L, m_client && m_client->IsBound());
  return 1;
}

int CLuaSMPPClient::SendMessage(lua_State* L) {
  // The pair of -1 and a text is returned only while no library client exists; after that the
  // library's own result comes back as the single value.
  if (!m_client) {
    lua_pushinteger(L, -1);
    lua_pushliteral(L, "Client not bound");
    return 2;
  }
  const std::string from = StringArgument(L, 2);
  const std::string to = StringArgument(L, 3);
  const std::string text = StringArgument(L, 4);
  lua_pushinteger(L, m_client->SendMessage(from, to, text));
  return 1;
}

// Leaves one new table on top of the stack. Each text is pushed with its length, so zero bytes in
// it survive, and lua_setfield pops it again, which keeps the table at -2 for the next one.
void CLuaSMPPClient::PushMessage(lua_State* L, const PendingMessage& message) {
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, message.from.data(), message.from.size());
  lua_setfield(L, -2, "from");
  lua_pushlstring(L, message.to.data(), message.to.size());
  lua_setfield(L, -2, "to");
  lua_pushlstring(L, message.content.data(), message.content.size());
  lua_setfield(L, -2, "content");
}

int CLuaSMPPClient::GetMessage(lua_State* L) {
  // With Norvik, OnIncomingMessage posts to the callback and leaves the queue alone, so there
  // would be nothing here to wait for.
  if (RunningWithNorvik()) throw std::runtime_error("Cannot call GetMessages when running with Norvik");
  const uint32_t timeout = TimeoutArgument(L, 2);
  PendingMessage message;
  if (!m_messageQueue.pop(message, timeout)) {
    lua_pushnil(L);
    return 1;
  }
  PushMessage(L, message);
  return 1;
}

int CLuaSMPPClient::GetMessages(lua_State* L) {
  if (RunningWithNorvik()) throw std::runtime_error("Cannot call GetMessages when running with Norvik");
  const uint32_t timeout = TimeoutArgument(L, 2);
  // Without a library client no thread can fill the queue, so nil comes back at once instead of
  // after the time-out.
  if (!m_client) {
    lua_pushnil(L);
    return 1;
  }
  // The time-out covers the wait for the first message only: whatever is queued at that moment is
  // taken in one locked step, without waiting for more.
  const std::vector<PendingMessage> messages = m_messageQueue.pop_all(timeout);
  if (messages.empty()) {
    lua_pushnil(L);
    return 1;
  }
  // Three slots at the deepest point: the list, one message table and the text being stored in it.
  LuaGate::checkstack(L, 3, "too many messages");
  lua_createtable(L, static_cast<int>(messages.size()), 0);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    PushMessage(L, messages[i]);
    // Lua lists start at 1, so messages[0] goes to index 1 and the order of arrival is kept.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// Properties: the value assigned is at 3.

#define SHORTWIRE_TEXT_PROPERTY(Name)                           \
  int CLuaSMPPClient::Get##Name(lua_State* L) {                 \
    const std::string value = CheckClient().Get##Name();        \
    lua_pushlstring(L, value.data(), value.size());             \
    return 1;                                                   \
  }                                                             \
  int CLuaSMPPClient::Set##Name(lua_State* L) {                 \
    libsmpp::CSMPPClient& client = CheckClient();               \
    client.Set##Name(StringArgument(L, 3));                     \
    return 0;                                                   \
  }

// Each use defines a getter and a setter that call the library client's methods of the same names:
// ServerIP gives GetServerIP and SetServerIP. A name therefore needs both methods on the library
// client.
SHORTWIRE_TEXT_PROPERTY(ServerIP)
SHORTWIRE_TEXT_PROPERTY(SystemId)
SHORTWIRE_TEXT_PROPERTY(SystemType)
SHORTWIRE_TEXT_PROPERTY(Password)
SHORTWIRE_TEXT_PROPERTY(AddressRange)

#undef SHORTWIRE_TEXT_PROPERTY

int CLuaSMPPClient::GetServerPort(lua_State* L) {
  lua_pushinteger(L, CheckClient().GetServerPort());
  return 1;
}

int CLuaSMPPClient::SetServerPort(lua_State* L) {
  libsmpp::CSMPPClient& client = CheckClient();
  // Refused rather than wrapped: 70000 must not quietly become 4464.
  const std::optional<uint16_t> port = LuaGate::tointeger<uint16_t>(LuaGate::checknumber(L, 3));
  if (!port) throw std::runtime_error("Port should be a number between 0 and 65535");
  client.SetServerPort(*port);
  return 0;
}

int CLuaSMPPClient::GetBindMode(lua_State* L) {
  lua_pushinteger(L, CheckClient().GetBindMode());
  return 1;
}

int CLuaSMPPClient::SetBindMode(lua_State* L) {
  libsmpp::CSMPPClient& client = CheckClient();
  const std::optional<int> mode = LuaGate::tointeger<int>(LuaGate::checknumber(L, 3));
  // Any whole number between the two constants, both included, is taken, so the cast below relies
  // on BindType having no gap between them.
  if (!mode || *mode < libsmpp::BIND_TYPE_RECEIVER || *mode > libsmpp::BIND_TYPE_TRANSCEIVER)
    throw std::runtime_error("Invalid value");
  client.SetBindMode(static_cast<libsmpp::BindType>(*mode));
  return 0;
}

int CLuaSMPPClient::GetMessageSettings(lua_State* L) {
  // The script gets a snapshot: changing a field of the returned table reaches the client only
  // when the table is assigned to messageSettings again.
  const libsmpp::__MessageSettings settings = CheckClient().GetMessageSettings();
  lua_createtable(L, 0, 7);
  lua_pushinteger(L, settings.DeliverDataCoding);
  lua_setfield(L, -2, "deliverDataCoding");
  lua_pushinteger(L, settings.ServerDefaultEncoding);
  lua_setfield(L, -2, "serverDefaultEncoding");
  lua_pushboolean(L, settings.EnableGSM7bitPacking);
  lua_setfield(L, -2, "enableGSM7bitPacking");
  lua_pushinteger(L, settings.MaxMessageLength);
  lua_setfield(L, -2, "maxMessageLength");
  lua_pushboolean(L, settings.EnableMessageConcatenation);
  lua_setfield(L, -2, "enableMessageConcatenation");
  lua_pushboolean(L, settings.EnablePayload);
  lua_setfield(L, -2, "enablePayload");
  lua_pushboolean(L, settings.EnableSubmitMulti);
  lua_setfield(L, -2, "enableSubmitMulti");
  return 1;
}

// Goes through the table twice: first the types, then the values, which are gathered in a copy and
// handed to the library in one call at the end. A field left out keeps its setting, so {
// enablePayload = true } changes that one alone; unknown names are ignored.
int CLuaSMPPClient::SetMessageSettings(lua_State* L) {
  libsmpp::CSMPPClient& client = CheckClient();
  if (!lua_istable(L, 3)) throw std::runtime_error("messageSettings: Parameter must be a table");
  // Every field is checked before any is taken, so a wrong one changes nothing.
  for (const CSettingField& field : s_settingFields) {
    lua_getfield(L, 3, field.name);
    // The exact type is compared because lua_isnumber would also take a text such as "5". The
    // value is popped before any throw, so the stack stays level.
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    if (type != LUA_TNIL && type != field.type) {
      const std::string message = std::string("Invalid type for field ") + field.name + ": Expected " +
                                  lua_typename(L, field.type) + " but got " + lua_typename(L, type) + ".";
      throw std::runtime_error(message);
    }
  }
  // Starts from the settings in force, as absent fields must keep theirs. Being a copy, it can be
  // left half filled when a value below is refused, with the client still unchanged.
  libsmpp::__MessageSettings settings = client.GetMessageSettings();
  // A number field that no uint32_t holds is refused, never cut to another value; the length
  // clamps, as any length out of 1..254 counts as 254 anyway.
  auto number = [L](const char* name, uint32_t& target, bool clamped) {
    lua_getfield(L, 3, name);
    if (!lua_isnil(L, -1)) {
      const lua_Number value = lua_tonumber(L, -1);
      // For example, deliverDataCoding = -1 is refused, while maxMessageLength = 5000000000, more
      // than a uint32_t holds, is brought into range and taken.
      const std::optional<uint32_t> whole =
          clamped ? LuaGate::toclampedinteger<uint32_t>(value) : LuaGate::tointeger<uint32_t>(value);
      if (!whole) {
        lua_pop(L, 1);
        throw std::runtime_error(std::string("Invalid value for field ") + name + ": " +
                                 LuaGate::rangemessage<uint32_t>(value));
      }
      target = *whole;
    }
    lua_pop(L, 1);
  };
  auto flag = [L](const char* name, bool& target) {
    lua_getfield(L, 3, name);
    // The nil test is needed because lua_toboolean gives false for nil: an absent field would
    // otherwise switch its setting off.
    if (!lua_isnil(L, -1)) target = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  };
  number("deliverDataCoding", settings.DeliverDataCoding, false);
  number("serverDefaultEncoding", settings.ServerDefaultEncoding, false);
  flag("enableGSM7bitPacking", settings.EnableGSM7bitPacking);
  number("maxMessageLength", settings.MaxMessageLength, true);
  flag("enableMessageConcatenation", settings.EnableMessageConcatenation);
  flag("enablePayload", settings.EnablePayload);
  flag("enableSubmitMulti", settings.EnableSubmitMulti);
  client.SetMessageSettings(settings);
  return 0;
}

int CLuaSMPPClient::ReadsNil(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

int CLuaSMPPClient::SetOnConnectionLost(lua_State* L) {
  // Refused in poll mode, where a stored function would not be called: incoming messages go to the
  // queue and a lost connection is not reported.
  if (!RunningWithNorvik()) throw std::runtime_error(kCallbacksNeedNorvik);
  SetLuaCallback(L, m_callbacks->m_onConnectionLost);
  return 0;
}

int CLuaSMPPClient::SetOnIncomingMessage(lua_State* L) {
  if (!RunningWithNorvik()) throw std::runtime_error(kCallbacksNeedNorvik);
  SetLuaCallback(L, m_callbacks->m_onIncomingMessage);
  return 0;
}

// Library threads.

void CLuaSMPPClient::CESMECallbackImpl::OnConnectionLost(int cause) {
  if (!RunningWithNorvik()) return;
  // The work runs later, perhaps after this object was collected, so it captures the weak pointer
  // and the cause but neither this nor m_owner.
  const std::weak_ptr<CLuaCallbacks> callbacks = m_owner->m_callbacks;
  NorvikCallback::Make([callbacks, cause](lua_State* L, NorvikCallback& record) {
    SHORTWIRE_TRACE("OnConnectionLost");
    const std::shared_ptr<CLuaCallbacks> live = callbacks.lock();
    if (live && PushCallback(L, live->m_onConnectionLost)) {
      lua_pushinteger(L, cause);
      // An error in the callback is popped and dropped, and the record is answered with 0 either
      // way.
      if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    }
    record.set(0);
    return 0;
  })->post();
}

void CLuaSMPPClient::CESMECallbackImpl::OnIncomingMessage(const std::string& from, const std::string& to,
                                                         const std::string& content) {
  if (!RunningWithNorvik()) {
    // This is a library thread, so Lua is not touched here; the queue does its own locking and
    // wakes a script waiting in GetMessage or GetMessages.
    m_owner->m_messageQueue.push(PendingMessage{from, to, content});
    return;
  }
  const std::weak_ptr<CLuaCallbacks> callbacks = m_owner->m_callbacks;
  NorvikCallback::Make([callbacks, message = PendingMessage{from, to, content}](lua_State* L, NorvikCallback& record) {
    const std::shared_ptr<CLuaCallbacks> live = callbacks.lock();
    if (live && live->m_onIncomingMessage != LUA_NOREF) {
      const int top = lua_gettop(L);
      lua_rawgeti(L, LUA_REGISTRYINDEX, PcallErrorHandler());
      // The handler lies below the function and its arguments, where lua_pcall needs it to stay
      // during the call; 0 means a call without a message handler.
      const int handler = lua_isfunction(L, -1) ? lua_gettop(L) : 0;
      if (PushCallback(L, live->m_onIncomingMessage)) {
        lua_pushlstring(L, message.from.data(), message.from.size());
        lua_pushlstring(L, message.to.data(), message.to.size());
        // The whole content, zero bytes included, as poll mode gives it.
        lua_pushlstring(L, message.content.data(), message.content.size());
        lua_pcall(L, 3, 0, handler);
      }
      // Clears the handler, and the error value if the call failed, whichever branch was taken.
      lua_settop(L, top);
    }
    record.set(0);
    return 0;
  })->post();
}

}  // namespace Shortwire
