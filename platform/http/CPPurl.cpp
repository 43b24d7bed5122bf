/*
 * Each public request method takes the same path: Prepare wipes the last results and the handle's
 * options, the method adds its header lines, verb and body, and Run performs the transfer and
 * turns a failure into an exception. While Run blocks, libcurl calls OnBody and OnHeader, which
 * fill m_buffer and m_header of the same object. Prepare has to come before any other option,
 * since it resets the handle. Header lists, bodies and forms are locals of the request method and
 * are lent to libcurl, so they must live until Run returns.
 */
#include "CPPurl.h"

#include <climits>
#include <memory>
#include <stdexcept>

std::once_flag CPPurl::s_initialized;
// Shared by all objects and read in Prepare, so a change made on another thread takes effect at an
// object's next transfer.
std::atomic<bool> CPPurl::s_verbose{false};

namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
typedef std::unique_ptr<curl_slist, SlistDeleter> HeaderList;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
typedef std::unique_ptr<curl_mime, MimeDeleter> Mime;

// Starts the list when it is still empty. On failure libcurl leaves the old list as it was, and
// the smart pointer still owns it when the exception leaves.
void Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::runtime_error("CPPurl: out of memory building the header list");
  // Released first because the grown list normally has the same head: a plain reset would free the
  // very list it is about to keep.
  list.release();
  list.reset(grown);
}

// A status line starts a new response: the lines of an interim response
// (such as "100 Continue") are not those of the answer.
bool IsStatusLine(const char* data, size_t size) {
  // The bytes carry no terminating zero, so the length is tested before five of them are read.
  return size >= 5 && std::string(data, 5) == "HTTP/";
}

}  // namespace

CPPurl::CPPurl() {
  // The global set-up has to be finished before the first handle is created; call_once makes
  // concurrent constructors wait for it.
  InitCurl();
  m_error[0] = '\0';
  m_handle = curl_easy_init();
  if (!m_handle) throw std::runtime_error("CPPurl: libcurl could not create a transfer handle");
}

CPPurl::~CPPurl() { curl_easy_cleanup(m_handle); }

void CPPurl::InitCurl() {
  std::call_once(s_initialized, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void CPPurl::SetVerbose(bool verbose) { s_verbose = verbose; }

// Only stored here: Prepare hands it to libcurl, so it applies from the next transfer on.
void CPPurl::SetTimeout(unsigned int seconds) { m_timeout = seconds; }

void CPPurl::SetConnectionTimeout(unsigned int seconds) { m_connectionTimeout = seconds; }

void CPPurl::SetMaxBodySize(size_t bytes) { m_maxBodySize = bytes; }

size_t CPPurl::OnBody(char* data, size_t size, size_t count, void* self) {
  CPPurl* me = static_cast<CPPurl*>(self);
  // Written as a subtraction so that no sum can overflow; the buffer never exceeds the limit, so
  // the difference cannot wrap. With a limit of 10 and 8 bytes held, a chunk of 2 still fits and a
  // chunk of 3 is refused whole.
  if (me->m_maxBodySize && size * count > me->m_maxBodySize - me->m_buffer.size()) {
    // Lets Run tell this refusal from other write errors.
    me->m_bodyTooLarge = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  me->m_buffer.append(data, size * count);
  return size * count;
}

size_t CPPurl::OnHeader(char* data, size_t size, size_t count, void* self) {
  CPPurl* me = static_cast<CPPurl*>(self);
  if (IsStatusLine(data, size * count)) me->m_header.clear();
  me->m_header.emplace_back(data, size * count);
  return size * count;
}

void CPPurl::Prepare() {
  m_buffer.clear();
  m_header.clear();
  m_error[0] = '\0';
  m_bodyTooLarge = false;
  // Drops what the previous request set, such as a custom verb, and the pointers to its header
  // list and body, which are gone by now. Open connections survive a reset and can be reused.
  curl_easy_reset(m_handle);
  curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &CPPurl::OnBody);
  curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &CPPurl::OnHeader);
  curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
  // The certificate must come from a known authority, and the 2 below demands that it also names
  // the host.
  curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // After the reset a zero sets nothing, which leaves libcurl's own default in force.
  if (m_timeout) curl_easy_setopt(m_handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
  if (m_connectionTimeout)
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectionTimeout));
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_handle, CURLOPT_VERBOSE, s_verbose ? 1L : 0L);
}

// Sets the URL and header lines, performs, and keeps the result.
const std::string& CPPurl::Run(const std::string& url, curl_slist* headers) {
  curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
  // libcurl copies the URL but not this list, so the caller keeps ownership and frees it after the
  // transfer.
  if (headers) curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
  m_lastErrorCode = curl_easy_perform(m_handle);
  // Tested before the result code, because a refused body also ends in a write error, whose
  // general text would hide the limit.
  if (m_bodyTooLarge)
    throw std::runtime_error("CPPurl: the response body exceeds " + std::to_string(m_maxBodySize) +
                             " bytes");
  // Prepare emptied m_error, so text in it belongs to this transfer; without any, the code's
  // general description is used. A status such as 404 does not come here.
  if (m_lastErrorCode != CURLE_OK)
    throw std::runtime_error(m_error[0] ? m_error : curl_easy_strerror(m_lastErrorCode));
  return m_buffer;
}

// Joins the pairs in the map's key order: {a: "1 2", b: "x&y"} becomes "a=1%202&b=x%26y". No
// parameters give an empty body.
std::string CPPurl::Encode(const t_params& params) {
  std::string body;
  for (const auto& entry : params) {
    if (!body.empty()) body += '&';
    body += Escape(entry.first) + '=' + Escape(entry.second);
  }
  return body;
}

const std::string& CPPurl::Get(const std::string& url, const t_headers& headers) {
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
  return Run(url, list.get());
}

const std::string& CPPurl::Head(const std::string& url, const t_headers& headers) {
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  // Makes the request a HEAD and also stops libcurl from waiting for the body that a
  // Content-Length line may announce.
  curl_easy_setopt(m_handle, CURLOPT_NOBODY, 1L);
  return Run(url, list.get());
}

const std::string& CPPurl::Options(const std::string& url, const t_headers& headers) {
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  // Replaces only the verb; the transfer otherwise runs as a GET, so a response body is still
  // read.
  curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, "OPTIONS");
  return Run(url, list.get());
}

// method null means a plain POST.
const std::string& CPPurl::Form(const char* method, const std::string& url, const t_params& params,
                                const t_headers& headers) {
  // Must outlive Run: CURLOPT_POSTFIELDS keeps the pointer and copies nothing.
  std::string body = Encode(params);
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  // The body option below already selects POST; this changes just the word sent, so PUT, PATCH and
  // DELETE carry their body the same way.
  if (method) curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, body.c_str());
  return Run(url, list.get());
}

const std::string& CPPurl::Raw(const char* method, const std::string& url, const char* data,
                               size_t size, const std::string& contentType,
                               const t_headers& headers) {
  Prepare();
  HeaderList list;
  // Takes the place of the form type libcurl would otherwise announce for a POST body.
  Append(list, "Content-Type: " + contentType);
  for (const std::string& line : headers) Append(list, line);
  if (method) curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, method);
  // The explicit size lets the body hold zero bytes, at which libcurl would otherwise stop
  // measuring.
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  // Never a null body: libcurl would read the body from standard input instead.
  curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, data && size ? data : "");
  return Run(url, list.get());
}

const std::string& CPPurl::Post(const std::string& url, const t_params& params,
                                const t_headers& headers) {
  return Form(nullptr, url, params, headers);
}
const std::string& CPPurl::Put(const std::string& url, const t_params& params,
                               const t_headers& headers) {
  return Form("PUT", url, params, headers);
}
const std::string& CPPurl::Patch(const std::string& url, const t_params& params,
                                 const t_headers& headers) {
  return Form("PATCH", url, params, headers);
}
const std::string& CPPurl::Delete(const std::string& url, const t_params& params,
                                  const t_headers& headers) {
  return Form("DELETE", url, params, headers);
}

const std::string& CPPurl::Post(const std::string& url, const char* data, size_t size,
                                const std::string& contentType, const t_headers& headers) {
  return Raw(nullptr, url, data, size, contentType, headers);
}
const std::string& CPPurl::Put(const std::string& url, const char* data, size_t size,
                               const std::string& contentType, const t_headers& headers) {
  return Raw("PUT", url, data, size, contentType, headers);
}
const std::string& CPPurl::Patch(const std::string& url, const char* data, size_t size,
                                 const std::string& contentType, const t_headers& headers) {
  return Raw("PATCH", url, data, size, contentType, headers);
}
const std::string& CPPurl::Delete(const std::string& url, const char* data, size_t size,
                                  const std::string& contentType, const t_headers& headers) {
  return Raw("DELETE", url, data, size, contentType, headers);
}

const std::string& CPPurl::Delete(const std::string& url, const t_headers& headers) {
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  // With no body option set, neither a body nor a Content-Type of libcurl's own is sent.
  curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, "DELETE");
  return Run(url, list.get());
}

const std::string& CPPurl::PostAttach(const std::string& url, const t_params& params,
                                      const char* data, size_t size, const std::string& name,
                                      const std::string& contentType, const t_headers& headers) {
  Prepare();
  HeaderList list;
  for (const std::string& line : headers) Append(list, line);
  // Owned here, as libcurl does not take the form over; it is freed after Run, or when a part
  // cannot be built.
  Mime form(curl_mime_init(m_handle));
  if (!form) throw std::runtime_error("CPPurl: out of memory building the form");
  // Names and values are copied into the parts, and values go by length, so they may contain zero
  // bytes.
  for (const auto& entry : params) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    if (!part || curl_mime_name(part, entry.first.c_str()) != CURLE_OK ||
        curl_mime_data(part, entry.second.data(), entry.second.size()) != CURLE_OK)
      throw std::runtime_error("CPPurl: out of memory building the form");
  }
  curl_mimepart* attach = curl_mime_addpart(form.get());
  if (!attach || curl_mime_name(attach, "attach") != CURLE_OK ||
      curl_mime_data(attach, data && size ? data : "", size) != CURLE_OK ||
      curl_mime_filename(attach, name.c_str()) != CURLE_OK ||
      curl_mime_type(attach, contentType.c_str()) != CURLE_OK)
    throw std::runtime_error("CPPurl: out of memory building the form");
  curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, form.get());
  return Run(url, list.get());
}

std::string CPPurl::Escape(const std::string& s) {
  // A length of 0 would make libcurl measure the text itself.
  if (s.empty()) return s;
  // libcurl takes the length as an int, which a longer text would not fit.
  if (s.size() > INT_MAX) throw std::runtime_error("CPPurl::Escape: Can not escape string '" + s + "'");
  char* escaped = curl_easy_escape(m_handle, s.data(), static_cast<int>(s.size()));
  if (!escaped) throw std::runtime_error("CPPurl::Escape: Can not escape string '" + s + "'");
  // Needs no length: a zero byte in the input comes out as "%00", so the first real zero is the
  // end.
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

// Undoes percent escapes only: "a+b%20c" gives "a+b c", with the plus sign kept.
std::string CPPurl::UnEscape(const std::string& s) {
  if (s.empty()) return s;
  if (s.size() > INT_MAX)
    throw std::runtime_error("CPPurl::Escape: Can not unescape string '" + s + "'");
  int length = 0;
  char* plain = curl_easy_unescape(m_handle, s.data(), static_cast<int>(s.size()), &length);
  if (!plain) throw std::runtime_error("CPPurl::Escape: Can not unescape string '" + s + "'");
  // Built with the reported length because decoded text may hold zero bytes: "a%00b" gives three
  // bytes, not one.
  std::string result(plain, static_cast<size_t>(length));
  curl_free(plain);
  return result;
}
