// A small blocking HTTP client over one libcurl easy handle. One object serves
// one thread at a time; every transfer replaces the body, header lines and
// result code of the previous one.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CPPurl {
public:
  typedef std::map<std::string, std::string> t_params;
  typedef std::vector<std::string> t_headers;  // complete lines: "Name: value"

  // Throws std::runtime_error when libcurl cannot create a handle.
  CPPurl();
  ~CPPurl();
  CPPurl(const CPPurl&) = delete;
  CPPurl& operator=(const CPPurl&) = delete;

  // libcurl's global set-up; runs once, whoever calls it first.
  static void InitCurl();
  // libcurl's verbose trace on standard error for later transfers; off unless asked for.
  static void SetVerbose(bool verbose);

  // Whole-transfer and connection time-outs in seconds; 0 means none.
  void SetTimeout(unsigned int seconds);
  void SetConnectionTimeout(unsigned int seconds);
  // Largest response body kept, in bytes; a longer one fails the transfer
  // with "CPPurl: the response body exceeds <n> bytes". 0 means no limit.
  void SetMaxBodySize(size_t bytes);

  // Each transfer returns the response body, valid until the next transfer.
  // Any HTTP status is a success; a transfer failure throws std::runtime_error
  // with libcurl's description. Only http and https URLs are accepted.
  const std::string& Get(const std::string& url, const t_headers& headers = t_headers());

  // The header lines only: no body is asked for.
  const std::string& Head(const std::string& url, const t_headers& headers = t_headers());
  const std::string& Options(const std::string& url, const t_headers& headers = t_headers());

  // The parameters travel form-encoded.
  const std::string& Post(const std::string& url, const t_params& params,
                          const t_headers& headers = t_headers());
  const std::string& Put(const std::string& url, const t_params& params,
                         const t_headers& headers = t_headers());
  const std::string& Patch(const std::string& url, const t_params& params,
                           const t_headers& headers = t_headers());
  const std::string& Delete(const std::string& url, const t_params& params,
                            const t_headers& headers = t_headers());

  // Exactly size bytes at data, sent with "Content-Type: " + contentType.
  const std::string& Post(const std::string& url, const char* data, size_t size,
                          const std::string& contentType, const t_headers& headers = t_headers());
  const std::string& Put(const std::string& url, const char* data, size_t size,
                         const std::string& contentType, const t_headers& headers = t_headers());
  const std::string& Patch(const std::string& url, const char* data, size_t size,
                           const std::string& contentType, const t_headers& headers = t_headers());
  const std::string& Delete(const std::string& url, const char* data, size_t size,
                            const std::string& contentType, const t_headers& headers = t_headers());

  // DELETE without a body.
  const std::string& Delete(const std::string& url, const t_headers& headers);

  // Multipart form: one part per parameter, then the part "attach" holding the
  // bytes as a file upload named name.
  const std::string& PostAttach(const std::string& url, const t_params& params, const char* data,
                                size_t size, const std::string& name,
                                const std::string& contentType,
                                const t_headers& headers = t_headers());

  std::string Escape(const std::string& s);
  std::string UnEscape(const std::string& s);

  CURLcode GetLastErrorCode() const { return m_lastErrorCode; }
  // The header lines of the last final response, status line first, each
  // with its line end, ending with the empty line.
  std::vector<std::string> GetLastHeader() const { return m_header; }

private:
  void Prepare();
  const std::string& Raw(const char* method, const std::string& url, const char* data, size_t size,
                         const std::string& contentType, const t_headers& headers);
  const std::string& Form(const char* method, const std::string& url, const t_params& params,
                          const t_headers& headers);
  const std::string& Run(const std::string& url, curl_slist* headers);
  std::string Encode(const t_params& params);

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  CURL* m_handle;
  CURLcode m_lastErrorCode = CURLE_OK;
  std::string m_buffer;
  std::vector<std::string> m_header;
  char m_error[CURL_ERROR_SIZE];
  unsigned int m_timeout = 0;
  unsigned int m_connectionTimeout = 0;
  size_t m_maxBodySize = 0;
  bool m_bodyTooLarge = false;

  static std::once_flag s_initialized;
  static std::atomic<bool> s_verbose;
};
