/*
 * Fetches the configuration and posts announcements over HTTP. Each call uses its own CPPurl with
 * the same time limits, so no transfer state carries over, and an unwanted status becomes an
 * exception.
 */
#include "ConfigurationConnection.h"

#include "CPPurl.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Bounds every transfer, so a silent server never holds a control's thread
// (and so its destructor) for long.
const unsigned int kTimeoutSeconds = 5;

// Returns 0 when there is no status line or it has no space, which both callers treat as failure.
// For "HTTP/1.1 404 Not Found", strtol starts after the first space and stops at the next, giving
// 404.
long Status(const CPPurl& http) {
  std::vector<std::string> header = http.GetLastHeader();
  if (header.empty()) return 0;
  const std::string& line = header.front();  // "HTTP/1.1 200 OK"
  size_t space = line.find(' ');
  return space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
}

void Prepare(CPPurl& http) {
  http.SetTimeout(kTimeoutSeconds);
  http.SetConnectionTimeout(kTimeoutSeconds);
}

}  // namespace

CConfigurationConnectionHttp::CConfigurationConnectionHttp(const std::string& host,
                                                           unsigned short port)
    : m_base("http://" + host + ":" + std::to_string(port)) {
  CPPurl::InitCurl();
}

CConfigurationConnectionHttp::~CConfigurationConnectionHttp() = default;

JSONObject CConfigurationConnectionHttp::Fetch() {
  CPPurl http;
  Prepare(http);
  const std::string& body = http.Get(m_base + "/configuration");
  long status = Status(http);
  if (status != 200) {
    throw std::runtime_error("GET " + m_base + "/configuration answered " + std::to_string(status));
  }
  return JSONObject::StaticParse(body);
}

void CConfigurationConnectionHttp::Announce(const JSONObject& message) {
  CPPurl http;
  Prepare(http);
  std::string text = message.Stringify(false);
  // To curl, a header name with nothing after the colon means leaving that header out, so the body
  // is sent without waiting for a 100 Continue.
  http.Post(m_base + "/announcements", text.data(), text.size(), "application/json",
            {"Expect:"});
  long status = Status(http);
  // Any 2xx counts as delivered, whereas Fetch insists on 200.
  if (status < 200 || status > 299) {
    throw std::runtime_error("POST " + m_base + "/announcements answered " +
                             std::to_string(status));
  }
}
