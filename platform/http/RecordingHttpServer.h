// A loopback HTTP/1.1 server for the tests: it records every request and
// answers by path ("/status/404", "/slow" after 3 seconds, "/bytes/<n>" n
// bytes counting 0, 1, ... 255, 0, ..., anything else 200 with a text naming
// the request). HEAD answers carry the header lines only.
// It sends "100 Continue" to requests that expect it.
#pragma once

#include <boost/asio.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool sentContinue = false;
};

class CRecordingHttpServer {
public:
  CRecordingHttpServer();
  ~CRecordingHttpServer();

  unsigned short Port() const { return m_port; }
  std::string Url(const std::string& path) const;
  std::vector<RecordedRequest> Requests() const;
  RecordedRequest Last() const;

  class CSession;

private:
  void Accept();
  void Record(RecordedRequest request);

  boost::asio::io_context m_io;
  boost::asio::ip::tcp::acceptor m_acceptor;
  unsigned short m_port;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
};
