// A test HTTP server on a free loopback port that records every request it
// gets. It can hold each request for a while before answering (to stand for
// a slow or stalled peer), and it answers "ok" with status 200.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarvoTest {

struct Request {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  std::chrono::steady_clock::time_point received;
};

class CHttpPeer {
public:
  explicit CHttpPeer(std::chrono::milliseconds hold = std::chrono::milliseconds(0));
  ~CHttpPeer();
  CHttpPeer(const CHttpPeer&) = delete;
  CHttpPeer& operator=(const CHttpPeer&) = delete;

  int Port() const { return m_port; }
  std::string Url(const std::string& path = "/") const;

  std::vector<Request> Requests();
  size_t Count();
  // Waits until `count` requests came in or `timeout` passed; true when they came.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);
  // Ends every hold now and answers at once from then on.
  void ReleaseHolds();

private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Request> m_requests;
  std::chrono::milliseconds m_hold;
  bool m_released = false;
};

}  // namespace TarvoTest
