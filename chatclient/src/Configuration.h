// Settings of one server object, parsed from its JSON configuration text.
#pragma once

#include <string>

namespace ChatClient {

class CConfiguration {
public:
  // Throws the JSON library's error when the text does not parse.
  explicit CConfiguration(const char* config);
  virtual ~CConfiguration() {}

  const std::string& GetServerAddress() const { return m_serverAddress; }
  int GetServerPort() const { return m_serverPort; }
  int GetServerTimeout() const { return m_serverTimeout; }
  bool GetKeepAliveEnabled() const { return m_isKeepAliveEnabled; }
  int GetKeepAliveInterval() const { return m_keepAliveInterval; }
  int GetKeepAliveTime() const { return m_keepAliveTime; }

private:
  std::string m_serverAddress;
  int m_serverPort;
  int m_serverTimeout;
  bool m_isKeepAliveEnabled;
  int m_keepAliveInterval;
  int m_keepAliveTime;
};

}  // namespace ChatClient
