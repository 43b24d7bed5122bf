// The HTTP service client: one HTTP request described as a JSON object, made
// at once through CPPurl, its response given back as a JSON object. No
// service cluster is involved; the cluster id and origin only name the
// client in its log lines. Safe from several threads at once: each call takes
// a transfer handle of its own from a small pool, so connections are reused.
//
// Request: {"method": "GET" (when absent) | "HEAD" | "POST" | "PUT" |
//           "DELETE" | "OPTIONS" | "PATCH" (any letter case),
//           "url": "http://..." | "https://...",
//           "headers": {name: text, ...} (optional),
//           "body": text (optional; sent with all its bytes; refused with GET
//                   and OPTIONS, ignored with HEAD),
//           "timeout": whole seconds (optional; 30 when absent, 0 none)}
// Reply:   {"result": "OK", "status": number, "headers": {name: text, ...},
//           "body": text}
// Repeated response header names are joined with ", ". Any HTTP status is a
// reply; a bad request, a failed transfer or a body over MaxBodySize throws
// std::exception with a text fit for a script.
#pragma once

#include "CPPurl.h"
#include "JSONObject.h"
#include "libQuillet2Cpp.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NHttpClient {

class CHttpClient {
public:
  static constexpr std::size_t MaxBodySize = 16 * 1024 * 1024;
  static constexpr int DefaultTimeout = 30;

  CHttpClient(const std::string& clusterID, const std::string& origin);

  // Failed transfers are logged here as warnings, the URL without its
  // user-info, query and fragment; without a logger nothing is logged.
  void SetLogger(const NLibQuillet2Cpp::CLogger& logger);

  JSONObject CallFromJson(JSONObject& request);

private:
  std::unique_ptr<CPPurl> TakeHandle();
  void ReturnHandle(std::unique_ptr<CPPurl> handle);
  void LogFailure(const std::string& method, const std::string& url, const char* reason);

  std::mutex m_mutex;
  std::vector<std::unique_ptr<CPPurl>> m_idle;              // guarded by m_mutex
  std::shared_ptr<NLibQuillet2Cpp::CLogger> m_logger;       // guarded by m_mutex
};

// The URL as it may be logged: scheme, host, port and path only.
std::string LoggableUrl(const std::string& url);

}  // namespace NHttpClient
