#include "HttpPeer.h"

#include "testing/FreeLoopbackPort.h"

#include <stdexcept>

namespace TarvoTest {

CHttpPeer::CHttpPeer(std::chrono::milliseconds hold) : m_hold(hold) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Request record{request.method, request.path, {}, request.body,
                   std::chrono::steady_clock::now()};
    for (const auto& header : request.headers) record.headers.insert(header);
    m_requests.push_back(std::move(record));
    m_changed.notify_all();
    m_changed.wait_for(lock, m_hold, [this] { return m_released; });
    response.set_content("ok", "text/plain");
  };
  m_server.Get(".*", handler);
  m_server.Post(".*", handler);
  for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
    const int port = FreeLoopbackPort();
    if (m_server.bind_to_port("127.0.0.1", port)) m_port = port;
  }
  if (m_port == 0) throw std::runtime_error("the HTTP peer found no port");
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CHttpPeer::~CHttpPeer() {
  ReleaseHolds();
  m_server.stop();
  m_thread.join();
}

std::string CHttpPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<Request> CHttpPeer::Requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

size_t CHttpPeer::Count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.size();
}

bool CHttpPeer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void CHttpPeer::ReleaseHolds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_released = true;
  m_changed.notify_all();
}

}  // namespace TarvoTest
