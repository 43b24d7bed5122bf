// The Lua class "KafkaPublisher": configured once from a Lua table, then
// publishes texts and tables (as compact JSON) synchronously, one message at
// a time, each call waiting until its message is delivered or the time-out.
//   pub = streampost.KafkaPublisher()
//   pub:init{nodes = {{host = "k1", port = 9092}}, topics = {"events"}, config = {...}}  -> boolean
//   pub:publish(topic, message [, key [, timeoutMs]])  -> boolean, code
//   pub:reset()  -> boolean;  pub:getIsInit()  -> boolean
// Codes: 1 OK, -1 TIMEOUT_ERROR, -2 INIT_ERROR, -3 PUBLISH_ERROR, -4 TOPIC_ERROR.
#pragma once

#include "Producer.h"

#include <luagate.h>

#include <memory>

class KafkaPublisher : public LuaGate::RawObjectWithProperties<KafkaPublisher> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit KafkaPublisher(lua_State* L);

  int init(lua_State* L);
  int publish(lua_State* L);
  int reset(lua_State* L);
  int getIsInit(lua_State* L);

private:
  std::unique_ptr<Streampost::Producer> m_producer;  // null while not initialised
};
