/*
 * Fills the connection settings from one JSON text: the members start at built-in defaults, and a
 * key found in the text replaces its own default.
 */
#include "Configuration.h"

#include "JSONObject.h"

namespace ChatClient {

CConfiguration::CConfiguration(const char* config)
    : m_serverAddress("127.0.0.1"),
      m_serverPort(1866),
      m_serverTimeout(15000),
      m_isKeepAliveEnabled(true),
      m_keepAliveInterval(1000),
      m_keepAliveTime(10000) {
  const JSONObject settings = JSONObject::StaticParse(config ? config : "");
  if (settings.Exists("Server")) m_serverAddress = settings["Server"].toString();
  if (settings.Exists("Port")) m_serverPort = settings["Port"].toInt();
  if (settings.Exists("ServerTimeout")) m_serverTimeout = settings["ServerTimeout"].toInt();
  if (settings.Exists("EnableKeepAlive")) m_isKeepAliveEnabled = settings["EnableKeepAlive"].toBool();
  if (settings.Exists("KeepAliveInterval"))
    m_keepAliveInterval = settings["KeepAliveInterval"].toInt();
  if (settings.Exists("KeepAliveTime")) m_keepAliveTime = settings["KeepAliveTime"].toInt();
}

}  // namespace ChatClient
