#include "HttpClient.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace NHttpClient {

namespace {

const std::size_t kIdleHandles = 8;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool StartsCaseless(const std::string& text, const char* prefix) {
  const std::string start(prefix);
  return text.size() > start.size() && Upper(text.substr(0, start.size())) == Upper(start);
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string Method(const JSONObject& request) {
  const JSONObject& method = request["method"];
  if (method.IsNull()) return "GET";
  if (method.GetType() != JSONObject::JST_STRING)
    throw std::invalid_argument("CallFromJson: \"method\" must be a text");
  const std::string word = Upper(method.GetText());
  static const char* const known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  for (const char* name : known)
    if (word == name) return word;
  throw std::invalid_argument("CallFromJson: unsupported method '" + method.GetText() + "'");
}

std::string Url(const JSONObject& request) {
  const JSONObject& url = request["url"];
  if (url.GetType() != JSONObject::JST_STRING)
    throw std::invalid_argument("CallFromJson: \"url\" must be a text");
  const std::string& text = url.GetText();
  if (!StartsCaseless(text, "http://") && !StartsCaseless(text, "https://"))
    throw std::invalid_argument("CallFromJson: only http and https URLs are allowed");
  if (HasControl(text) || text.find(' ') != std::string::npos)
    throw std::invalid_argument("CallFromJson: the URL holds a blank or a control character");
  return text;
}

// The header lines, and the content type taken out of them (CPPurl sends it
// with a body). A name must be a token and no value may break the line, so a
// request cannot smuggle header lines of its own.
CPPurl::t_headers Headers(const JSONObject& request, std::string& contentType) {
  CPPurl::t_headers lines;
  const JSONObject& headers = request["headers"];
  if (headers.IsNull()) return lines;
  if (headers.GetType() != JSONObject::JST_OBJ)
    throw std::invalid_argument("CallFromJson: \"headers\" must be an object of texts");
  for (const auto& [name, value] : headers) {
    if (value->GetType() != JSONObject::JST_STRING)
      throw std::invalid_argument("CallFromJson: the header '" + name + "' must be a text");
    const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
      return c > 0x20 && c < 0x7f && c != ':';
    });
    const std::string& text = value->GetText();
    const bool valueOk = std::none_of(text.begin(), text.end(), [](unsigned char c) {
      return c == '\r' || c == '\n' || c == '\0';
    });
    if (!nameOk || !valueOk)
      throw std::invalid_argument("CallFromJson: a header name or value holds a forbidden character");
    if (Upper(name) == "CONTENT-TYPE")
      contentType = text;
    else
      lines.push_back(name + ": " + text);
  }
  return lines;
}

unsigned int Timeout(const JSONObject& request) {
  const JSONObject& timeout = request["timeout"];
  if (timeout.IsNull()) return CHttpClient::DefaultTimeout;
  const bool number = timeout.GetType() == JSONObject::JST_INT || timeout.GetType() == JSONObject::JST_DOUBLE;
  if (!number || !(timeout.toDouble() >= 0 && timeout.toDouble() <= 86400))
    throw std::invalid_argument("CallFromJson: \"timeout\" must be a number of seconds from 0 to 86400");
  return static_cast<unsigned int>(timeout.toDouble());
}

// The status and the header lines of the response, status line first.
JSONObject Reply(const std::vector<std::string>& lines, const std::string& body) {
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  int status = 0;
  JSONObject headers = JSONObject::MakeObject();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (i == 0) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) status = std::atoi(line.c_str() + blank + 1);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const std::size_t start = line.find_first_not_of(" \t", colon + 1);
    const std::string value = start == std::string::npos ? "" : line.substr(start);
    JSONObject& member = headers[name];
    member = member.IsNull() ? JSONObject(value) : JSONObject(member.GetText() + ", " + value);
  }
  reply["status"] = status;
  reply["headers"] = headers;
  reply["body"] = JSONObject(body.data(), body.size());
  return reply;
}

}  // namespace

std::string LoggableUrl(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(url.find_first_of("?#", hostStart), url.size());
  const std::size_t hostEnd = std::min(url.find('/', hostStart), end);
  std::string host = url.substr(hostStart, hostEnd - hostStart);
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  return url.substr(0, hostStart) + host + url.substr(hostEnd, end - hostEnd);
}

CHttpClient::CHttpClient(const std::string&, const std::string&) { CPPurl::InitCurl(); }

void CHttpClient::SetLogger(const NLibQuillet2Cpp::CLogger& logger) {
  auto copy = std::make_shared<NLibQuillet2Cpp::CLogger>(logger);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logger = copy;
}

JSONObject CHttpClient::CallFromJson(JSONObject& request) {
  if (request.GetType() != JSONObject::JST_OBJ)
    throw std::invalid_argument("CallFromJson: the request must be a JSON object");
  const std::string method = Method(request);
  const std::string url = Url(request);
  std::string contentType = "application/octet-stream";
  const CPPurl::t_headers headers = Headers(request, contentType);
  const unsigned int timeout = Timeout(request);
  const JSONObject& body = request["body"];
  if (!body.IsNull() && body.GetType() != JSONObject::JST_STRING)
    throw std::invalid_argument("CallFromJson: \"body\" must be a text");
  const bool hasBody = !body.IsNull();
  const std::string& bytes = body.GetText();
  if (hasBody && (method == "GET" || method == "OPTIONS"))
    throw std::invalid_argument("CallFromJson: a " + method + " request carries no body");

  std::unique_ptr<CPPurl> curl = TakeHandle();
  curl->SetTimeout(timeout);
  JSONObject reply;
  try {
    const std::string* answer = nullptr;
    if (method == "HEAD")
      answer = &curl->Head(url, headers);
    else if (method == "OPTIONS")
      answer = &curl->Options(url, headers);
    else if (method == "GET")
      answer = &curl->Get(url, headers);
    else if (method == "DELETE" && !hasBody)
      answer = &curl->Delete(url, headers);
    else if (method == "POST")
      answer = &curl->Post(url, bytes.data(), bytes.size(), contentType, headers);
    else if (method == "PUT")
      answer = &curl->Put(url, bytes.data(), bytes.size(), contentType, headers);
    else if (method == "PATCH")
      answer = &curl->Patch(url, bytes.data(), bytes.size(), contentType, headers);
    else
      answer = &curl->Delete(url, bytes.data(), bytes.size(), contentType, headers);
    reply = Reply(curl->GetLastHeader(), *answer);
  } catch (const std::exception& error) {
    LogFailure(method, url, error.what());
    throw;
  }
  ReturnHandle(std::move(curl));
  return reply;
}

std::unique_ptr<CPPurl> CHttpClient::TakeHandle() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idle.empty()) {
      std::unique_ptr<CPPurl> handle = std::move(m_idle.back());
      m_idle.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<CPPurl>();
  handle->SetMaxBodySize(MaxBodySize);
  return handle;
}

void CHttpClient::ReturnHandle(std::unique_ptr<CPPurl> handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_idle.size() < kIdleHandles) m_idle.push_back(std::move(handle));
}

void CHttpClient::LogFailure(const std::string& method, const std::string& url, const char* reason) {
  std::shared_ptr<NLibQuillet2Cpp::CLogger> logger;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    logger = m_logger;
  }
  if (logger)
    logger->Warning("[CHttpClient] %s %s failed: %s", method.c_str(), LoggableUrl(url).c_str(), reason);
}

}  // namespace NHttpClient
