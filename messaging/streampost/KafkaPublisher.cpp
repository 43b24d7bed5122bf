#include "KafkaPublisher.h"

#include "LuaJSON.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace {

const int kDefaultTimeoutMs = 15000;

std::string TextAt(lua_State* L, int index) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, index, &length);
  return std::string(text, length);
}

}  // namespace

const char KafkaPublisher::className[] = "KafkaPublisher";

const KafkaPublisher::RegType KafkaPublisher::methods[] = {
    {"init", &KafkaPublisher::init},
    {"publish", &KafkaPublisher::publish},
    {"reset", &KafkaPublisher::reset},
    {"getIsInit", &KafkaPublisher::getIsInit},
    {nullptr, nullptr}};
const KafkaPublisher::RegType KafkaPublisher::getters[] = {{nullptr, nullptr}};
const KafkaPublisher::RegType KafkaPublisher::setters[] = {{nullptr, nullptr}};

KafkaPublisher::KafkaPublisher(lua_State*) {}

int KafkaPublisher::init(lua_State* L) {
  // Read first: converting a Lua table may raise a Lua error, and nothing of
  // this frame may be alive then.
  const Streampost::PublisherConfig config = Streampost::ReadPublisherConfig(LuaTable2JSON(L, 2));
  m_producer.reset();  // an earlier producer and its topics go first
  m_producer = Streampost::Producer::Create(config);
  lua_pushboolean(L, m_producer != nullptr);
  return 1;
}

int KafkaPublisher::publish(lua_State* L) {
  const bool hasMessage = lua_gettop(L) >= 3;
  if (hasMessage && lua_istable(L, 3)) {
    // Converted before any object of this frame exists: a Lua error may pass.
    LuaTable2JSONText(L, 3);
    lua_replace(L, 3);
  }
  std::string topic;
  std::string message;
  if (hasMessage) {
    topic = TextAt(L, 2);
    if (lua_type(L, 3) != LUA_TSTRING && lua_type(L, 3) != LUA_TNUMBER)
      throw std::runtime_error("Invalid message. Must be a string or a table.");
    message = TextAt(L, 3);
  }
  const std::string key = lua_isnoneornil(L, 4) ? std::string() : TextAt(L, 4);
  // A wait beyond the int range is its end: math.huge waits the longest, not 0 ms.
  const int timeout = LuaGate::optclampedinteger<int>(L, 5, kDefaultTimeoutMs);

  Streampost::ResultCode code = Streampost::INIT_ERROR;
  if (m_producer) {
    try {
      code = m_producer->Publish(topic, message, key, timeout);
    } catch (const std::exception&) {
      code = Streampost::PUBLISH_ERROR;
    }
  }
  lua_pushboolean(L, code == Streampost::OK);
  lua_pushinteger(L, code);
  return 2;
}

int KafkaPublisher::reset(lua_State* L) {
  const bool wasInit = m_producer != nullptr;
  m_producer.reset();
  lua_pushboolean(L, wasInit);
  return 1;
}

int KafkaPublisher::getIsInit(lua_State* L) {
  lua_pushboolean(L, m_producer != nullptr);
  return 1;
}
