// A task whose run is one HTTP request through libcurl, optionally under a
// Redis lock shared by every process that uses the same Redis server.
// Response bodies go to the standard output stream.
#pragma once

#include "CaselessMap.h"
#include "Task.h"

#include <curl/curl.h>

#include <string>

namespace Tarvo {

class CUrlTask : public CTask {
public:
  struct Credentials {
    std::string username;  // "<username>@<vcc>"; empty: none
    std::string password;
  };

  CUrlTask(const std::shared_ptr<CQueue>& queue, const std::string& id, uint64_t dueIn,
           uint64_t times, bool forever, const std::string& data, const std::string& url,
           const std::string& method, const CaselessMap<std::string>& headers,
           const CaselessMap<std::string>& cookies, const Credentials& credentials,
           bool useLock, const std::string& lockName, uint64_t lockTimeout);

  std::string GetUrl() const { return m_url; }
  std::string GetData() const { return m_data; }
  std::string GetMethod() const { return m_method; }

  bool Execute() override;

  static int CurlProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow,
                                  curl_off_t ultotal, curl_off_t ulnow);
  // Non-zero (abort the transfer) once the task is cancelled.
  int OnProgress(curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

private:
  void Transfer(const std::string& loggedUrl);

  const std::string m_data;
  const std::string m_url;
  const std::string m_method;
  const CaselessMap<std::string> m_headers;
  const CaselessMap<std::string> m_cookies;
  const Credentials m_credentials;
};

// The URL with the password of its user information, if any, masked, for logs.
std::string MaskUrlPassword(const std::string& url);

// A transfer gives up (and is logged as failed) when connecting takes longer
// than kConnectTimeoutSec, or when less than a byte a second moves either way
// for kStallLimitSec, so that a peer that accepts and never answers cannot
// hold its queue.
constexpr long kConnectTimeoutSec = 30;
constexpr long kStallLimitSec = 60;

namespace Testing {
// The stall limit of transfers started from now on; 0 restores kStallLimitSec.
void SetStallLimit(long seconds);
}  // namespace Testing

}  // namespace Tarvo
