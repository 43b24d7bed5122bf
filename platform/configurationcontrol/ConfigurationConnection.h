// Where a configuration control reads its configuration and sends its
// announcements. A control owns its source and calls it from its own thread.
#pragma once

#include "JSONObject.h"

#include <string>

class CConfigurationConnection {
public:
  virtual ~CConfigurationConnection() = default;
  // The whole current configuration; throws std::exception when it cannot be
  // read or is no valid JSON.
  virtual JSONObject Fetch() = 0;
  // Delivers one announcement; throws std::exception on failure.
  virtual void Announce(const JSONObject& message) = 0;
};

// The configuration is the JSON text of the file <path>/<name>; announcements
// are appended, one JSON text a line, to <path>/<name>.announcements.
class CConfigurationConnectionFile : public CConfigurationConnection {
public:
  CConfigurationConnectionFile(const std::string& path, const std::string& name);
  JSONObject Fetch() override;
  void Announce(const JSONObject& message) override;

private:
  std::string m_file;
};

// The configuration is the body of GET http://<host>:<port>/configuration;
// announcements are POSTed to http://<host>:<port>/announcements.
class CConfigurationConnectionHttp : public CConfigurationConnection {
public:
  CConfigurationConnectionHttp(const std::string& host, unsigned short port);
  ~CConfigurationConnectionHttp() override;
  JSONObject Fetch() override;
  void Announce(const JSONObject& message) override;

private:
  std::string m_base;
};
