#include "RecordingHttpServer.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class CRecordingHttpServer::CSession : public std::enable_shared_from_this<CSession> {
public:
  CSession(CRecordingHttpServer& server) : m_server(server), m_socket(server.m_io), m_timer(server.m_io) {}
  tcp::socket& Socket() { return m_socket; }

  void ReadHead() {
    auto self = shared_from_this();
    asio::async_read_until(m_socket, m_in, "\r\n\r\n",
                           [this, self](const boost::system::error_code& error, std::size_t size) {
                             if (error) return;
                             std::string head(asio::buffers_begin(m_in.data()),
                                              asio::buffers_begin(m_in.data()) + size);
                             m_in.consume(size);
                             ParseHead(head);
                           });
  }

private:
  void ParseHead(const std::string& head) {
    m_request = RecordedRequest();
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> m_request.method >> m_request.target;
    while (std::getline(lines, line) && line != "\r") {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r') value.pop_back();
      m_request.headers[name] = value;
    }
    auto length = m_request.headers.find("content-length");
    m_length = length == m_request.headers.end() ? 0 : std::stoul(length->second);
    auto expect = m_request.headers.find("expect");
    if (expect != m_request.headers.end() && expect->second == "100-continue") {
      m_request.sentContinue = true;
      auto self = shared_from_this();
      asio::async_write(m_socket, asio::buffer(s_continue),
                        [this, self](const boost::system::error_code& error, std::size_t) {
                          if (!error) ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (m_in.size() >= m_length) return TakeBody();
    auto self = shared_from_this();
    asio::async_read(m_socket, m_in, asio::transfer_exactly(m_length - m_in.size()),
                     [this, self](const boost::system::error_code& error, std::size_t) {
                       if (!error) TakeBody();
                     });
  }

  void TakeBody() {
    m_request.body.assign(asio::buffers_begin(m_in.data()),
                          asio::buffers_begin(m_in.data()) + m_length);
    m_in.consume(m_length);
    m_server.Record(m_request);
    if (m_request.target == "/slow") {
      m_timer.expires_after(std::chrono::seconds(3));
      auto self = shared_from_this();
      m_timer.async_wait([this, self](const boost::system::error_code& error) {
        if (!error) Respond();
      });
      return;
    }
    Respond();
  }

  void Respond() {
    const std::string& target = m_request.target;
    bool missing = target == "/status/404";
    std::string body = missing ? "not found here"
                               : "reply to " + m_request.method + " " + target;
    if (target.rfind("/bytes/", 0) == 0) body = Bytes(std::stoul(target.substr(7)));
    m_out = std::string(missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
            "Content-Type: text/plain\r\nX-Recorded: yes\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n";
    if (m_request.method != "HEAD") m_out += body;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_out),
                      [this, self](const boost::system::error_code& error, std::size_t) {
                        if (!error) ReadHead();
                      });
  }

  // n bytes running through every byte value, zero included.
  static std::string Bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 256);
    return bytes;
  }

  static const std::string s_continue;
  CRecordingHttpServer& m_server;
  tcp::socket m_socket;
  asio::steady_timer m_timer;
  asio::streambuf m_in;
  RecordedRequest m_request;
  std::size_t m_length = 0;
  std::string m_out;
};

const std::string CRecordingHttpServer::CSession::s_continue = "HTTP/1.1 100 Continue\r\n\r\n";

CRecordingHttpServer::CRecordingHttpServer()
    : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      m_port(m_acceptor.local_endpoint().port()) {
  Accept();
  m_thread = std::thread([this] { m_io.run(); });
}

CRecordingHttpServer::~CRecordingHttpServer() {
  m_io.stop();
  m_thread.join();
}

std::string CRecordingHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void CRecordingHttpServer::Accept() {
  auto session = std::make_shared<CSession>(*this);
  m_acceptor.async_accept(session->Socket(), [this, session](const boost::system::error_code& error) {
    if (error) return;
    session->ReadHead();
    Accept();
  });
}

void CRecordingHttpServer::Record(RecordedRequest request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(std::move(request));
}

std::vector<RecordedRequest> CRecordingHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

RecordedRequest CRecordingHttpServer::Last() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.empty() ? RecordedRequest() : m_requests.back();
}
