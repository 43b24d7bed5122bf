/*
 * Performs a task's HTTP request on its queue's worker thread, under a Redis lock if the task asks
 * for one. Execute takes the lock, Transfer sets up a fresh libcurl handle and blocks until the
 * request ends, and CLockRelease gives the lock back on return or exception. Transfer failures are
 * only logged, so they do not stop a repeating task. A cancel from a Lua thread reaches a running
 * transfer through the progress callback.
 */
#include "UrlTask.h"

#include "RedisController.h"
#include "TarvoLog.h"

#include <atomic>
#include <exception>
#include <memory>

namespace Tarvo {

namespace {

// 0 selects kStallLimitSec.
std::atomic<long> s_testStallLimitSec{0};

// Releases a taken lock however the run ends.
class CLockRelease {
public:
  explicit CLockRelease(const std::string& lockName) : m_lockName(lockName) {}
  ~CLockRelease() {
    // An exception leaving a destructor would end the process, so a failed unlock is logged
    // instead.
    try {
      CRedisController::GetInstance()->RedisUnlock(m_lockName);
    } catch (const std::exception& e) {
      LogError("CUrlTask::Execute: Can't release redislock name: '%s': %s", m_lockName.c_str(),
               e.what());
    }
  }

private:
  // Only a reference: the string must outlive this object, as the task's own m_lock_name does.
  const std::string& m_lockName;
};

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void Testing::SetStallLimit(long seconds) { s_testStallLimitSec.store(seconds); }

std::string MaskUrlPassword(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t start = scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  // The last "@" before the path, query or fragment ends the user part, so a password may itself
  // contain "@".
  const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

CUrlTask::CUrlTask(const std::shared_ptr<CQueue>& queue, const std::string& id, uint64_t dueIn,
                   uint64_t times, bool forever, const std::string& data, const std::string& url,
                   const std::string& method, const CaselessMap<std::string>& headers,
                   const CaselessMap<std::string>& cookies, const Credentials& credentials,
                   bool useLock, const std::string& lockName, uint64_t lockTimeout)
    : CTask(queue, id, dueIn, times, forever, useLock, lockName, lockTimeout),
      m_data(data),
      m_url(url),
      m_method(method),
      m_headers(headers),
      m_cookies(cookies),
      m_credentials(credentials) {}

bool CUrlTask::Execute() {
  const std::string loggedUrl = MaskUrlPassword(m_url);
  LogInfo("CUrlTask::Execute: id: '%s', url: '%s'", m_id.c_str(), loggedUrl.c_str());
  if (!m_useLock) {
    Transfer(loggedUrl);
    return true;
  }
  // The cast loses nothing for tasks read by ReadTaskFields, which limits the time-out to 32 bits.
  // If RedisLock throws, the exception goes up to the queue, which logs it.
  if (!CRedisController::GetInstance()->RedisLock(m_lock_name,
                                                  static_cast<uint32_t>(m_lock_timeout))) {
    LogProfile("CUrlTask::Execute: Can't get redislock name: '%s', task id: '%s', url: '%s'",
               m_lock_name.c_str(), m_id.c_str(), loggedUrl.c_str());
    // The queue has already counted this run, so a run skipped because the lock is taken still
    // uses up one of the task's times.
    return true;
  }
  // Created only once the lock is held, so a skipped run cannot release another holder's lock.
  CLockRelease release(m_lock_name);
  Transfer(loggedUrl);
  return true;
}

void CUrlTask::Transfer(const std::string& loggedUrl) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    LogError("CUrlTask::Execute: id: '%s', url: '%s': cannot create a transfer", m_id.c_str(),
             loggedUrl.c_str());
    return;
  }
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, m_url.c_str());
  // Scripts schedule web requests only: no file://, no redirect to one either.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Several queues transfer at once; signals are process-wide.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  const long stallLimit = s_testStallLimitSec.load();
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
  // Under 1 byte per second for the whole stall time ends the transfer. No total limit is set, so
  // a long transfer that keeps moving may finish.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallLimit ? stallLimit : kStallLimitSec);
  // libcurl calls the progress function only with NOPROGRESS off, and cancelling depends on that
  // call.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CUrlTask::CurlProgressCallback);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);

  std::string cookies;
  for (const auto& cookie : m_cookies) {
    // Two cookies a and b give "a=1; b=2".
    if (!cookies.empty()) cookies += "; ";
    cookies += cookie.first + "=" + cookie.second;
  }
  if (!cookies.empty()) curl_easy_setopt(handle, CURLOPT_COOKIE, cookies.c_str());

  // libcurl does not copy this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& header : m_headers) {
    const std::string line = header.first + ": " + header.second;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended) throw std::bad_alloc();
    // Appending to a non-empty list returns the same head. Without the release, reset would free
    // the very list it is about to keep.
    headers.release();
    headers.reset(appended);
  }
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  if (m_method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The explicit size lets a body with zero bytes go out whole. libcurl does not copy the data
    // either; m_data lives as long as the task.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_data.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_data.data());
  }
  // Empty means no credentials: ReadTaskFields joins name and vcc with "@", so given ones are
  // never empty.
  if (!m_credentials.username.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, m_credentials.username.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, m_credentials.password.c_str());
  }

  const CURLcode result = curl_easy_perform(handle);
  // Stays 0 when no response arrived, and so never counts as an HTTP error below.
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Both conditions together mark an abort that Cancel asked for, which is no failure.
  if (result == CURLE_ABORTED_BY_CALLBACK && m_isCancelled) {
    LogInfo("CUrlTask::Execute: id: '%s', url: '%s': cancelled during the transfer", m_id.c_str(),
            loggedUrl.c_str());
  } else if (result != CURLE_OK) {
    LogWarning("CUrlTask::Execute: id: '%s', url: '%s' failed: %s", m_id.c_str(),
               loggedUrl.c_str(), curl_easy_strerror(result));
  } else if (status >= 400) {
    LogWarning("CUrlTask::Execute: id: '%s', url: '%s' answered HTTP %ld", m_id.c_str(),
               loggedUrl.c_str(), status);
  }
}

int CUrlTask::CurlProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow,
                                   curl_off_t ultotal, curl_off_t ulnow) {
  return static_cast<CUrlTask*>(clientp)->OnProgress(dltotal, dlnow, ultotal, ulnow);
}

int CUrlTask::OnProgress(curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. The flag is atomic
  // because Cancel sets it from another thread.
  return m_isCancelled ? 1 : 0;
}

}  // namespace Tarvo
