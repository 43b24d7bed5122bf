#include "FramedConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/types.h>

namespace NNetwork {

namespace asio = boost::asio;

namespace {
constexpr std::size_t ReadChunk = 64 * 1024;
constexpr std::size_t MaxPieces = 64;  // frames per sendmsg, well under IOV_MAX
constexpr int ReadsPerTurn = 8;        // reads on the I/O thread before others get a turn
}

CFramedConnection::CFramedConnection(asio::io_context& io) : m_io(io), m_socket(io) {
  m_in.resize(ReadChunk);
}

void CFramedConnection::StartReading() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_detached) m_fd = m_socket.native_handle();
  }
  // Data may be waiting already, and a wait only learns of data arriving later.
  ReadOnIoThread(true);
}

void CFramedConnection::ArmRead() {
  m_socket.async_wait(tcp::socket::wait_read,
                      [this, self = shared_from_this()](const boost::system::error_code& error) {
                        if (m_closed) return;
                        if (error) return Shutdown();
                        ReadOnIoThread(true);
                      });
}

// The socket is edge-triggered: the I/O thread learns of data only when more
// arrives. A calling thread that reads therefore takes over the duty to read
// the socket empty whenever the I/O thread was told of data meanwhile.
void CFramedConnection::ReadOnIoThread(bool arm) {
  if (m_closed) return;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reader == Reader::None) {
      m_reader = Reader::IoThread;
      m_missed = false;
      fd = m_fd;
    } else {
      m_missed = true;
    }
  }
  if (fd < 0) {
    if (arm) ArmRead();
    return;
  }
  auto onFrame = [this](uint8_t type, const char* body, std::size_t size) {
    OnFrame(type, body, size);
    return !m_closed;
  };
  Received got = Received::Some;
  try {
    for (int reads = 0;; ++reads) {
      DeliverFrames(onFrame);
      if (m_closed) return;  // the socket is gone already
      if (got != Received::Some || reads == ReadsPerTurn) break;
      got = ReceiveOnce(fd);
    }
  } catch (const std::exception&) {
    // A malformed frame leaves the stream unreadable from here on.
    got = Received::Ended;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reader = Reader::None;
  }
  if (got == Received::Ended) return Shutdown();
  // More may be waiting: read on after the other connections had a turn.
  if (got == Received::Some)
    asio::post(m_io, [self = shared_from_this()] { self->ReadOnIoThread(false); });
  if (arm) ArmRead();
}

bool CFramedConnection::ReadWhileWaiting(const std::function<bool()>& done,
                                         Clock::time_point deadline) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reader != Reader::None || m_fd < 0) return false;
    m_reader = Reader::Caller;
    fd = m_fd;
  }
  auto onFrame = [this](uint8_t type, const char* body, std::size_t size) {
    return OnCallerFrame(type, body, size);
  };
  bool declined = false, ended = false;
  try {
    for (;;) {
      if (!DeliverFrames(onFrame)) {
        declined = true;
        break;
      }
      if (done()) break;
      Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      int wait = -1;
      if (deadline != Clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        wait = static_cast<int>(std::min<decltype(left)>(left, 60 * 1000));
      }
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, wait) <= 0) continue;  // interrupted, or time to look at the clock
      Received got = ReceiveOnce(fd);
      if (got == Received::Ended) {
        ended = true;
        break;
      }
    }
    // Stop only with the socket read empty since the I/O thread last looked.
    while (!declined && !ended) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_missed) break;
        m_missed = false;
      }
      Received got;
      do {
        got = ReceiveOnce(fd);
        if (!DeliverFrames(onFrame)) declined = true;
      } while (got == Received::Some && !declined);
      ended = got == Received::Ended;
    }
  } catch (const std::exception&) {
    ended = true;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reader = Reader::None;
  if (m_closeDeferred && !m_flushing) {
    asio::post(m_io, [self = shared_from_this()] {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->CloseSocket();
    });
  } else if (ended) {
    asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
  } else if (declined) {
    asio::post(m_io, [self = shared_from_this()] { self->ReadOnIoThread(false); });
  }
  return true;
}

CFramedConnection::Received CFramedConnection::ReceiveOnce(int fd) {
  if (m_in.size() - m_inUsed < ReadChunk / 4) m_in.resize(m_in.size() + ReadChunk);
  for (;;) {
    ssize_t count = ::recv(fd, m_in.data() + m_inUsed, m_in.size() - m_inUsed, MSG_DONTWAIT);
    if (count > 0) {
      m_inUsed += static_cast<std::size_t>(count);
      return Received::Some;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Nothing;
    return Received::Ended;
  }
}

template <typename Deliver>
bool CFramedConnection::DeliverFrames(Deliver deliver) {
  std::size_t position = 0;
  bool all = true;
  while (m_inUsed - position >= Wire::HeaderSize) {
    uint32_t body = Wire::BodySize(m_in.data() + position);
    if (body > Wire::MaxBodySize) throw Wire::ProtocolError("NNetwork: frame too large");
    std::size_t whole = Wire::HeaderSize + body;
    if (m_inUsed - position < whole) {
      if (m_in.size() < whole) m_in.resize(whole + ReadChunk);
      break;
    }
    if (!deliver(static_cast<uint8_t>(m_in[position + 4]), m_in.data() + position + Wire::HeaderSize,
                 body)) {
      all = false;
      break;
    }
    position += whole;
  }
  if (position > 0) {
    std::memmove(m_in.data(), m_in.data() + position, m_inUsed - position);
    m_inUsed -= position;
  }
  // Give memory back after a large frame.
  if (m_inUsed <= ReadChunk && m_in.size() > 4 * ReadChunk) {
    m_in.resize(ReadChunk);
    m_in.shrink_to_fit();
  }
  return all;
}

bool CFramedConnection::Write(std::string frame) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_detached || m_closeWhenFlushed) return false;
  m_queue.push_back(std::move(frame));
  // Whoever is sending already takes this frame with its next send.
  if (m_writing || m_flushing) return true;
  if (m_fd < 0) {
    m_writing = true;  // not reading yet: the I/O thread starts writing when it may
    asio::post(m_io, [self = shared_from_this()] { self->StartWrite(); });
    return true;
  }
  m_flushing = true;
  Flush(lock);
  m_flushing = false;
  if (m_closeDeferred && m_reader != Reader::Caller) {
    asio::post(m_io, [self = shared_from_this()] {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->CloseSocket();
    });
  } else if (m_closeWhenFlushed && !m_writing) {
    asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
  }
  return true;
}

void CFramedConnection::Flush(std::unique_lock<std::mutex>& lock) {
  std::vector<std::string> batch;
  std::vector<iovec> pieces;
  while (!m_queue.empty() && !m_detached) {
    batch.clear();
    batch.swap(m_queue);
    const int fd = m_fd;  // stays open until m_flushing is cleared
    lock.unlock();
    std::size_t frame = 0, offset = 0;
    bool broken = false;
    while (frame < batch.size()) {
      pieces.clear();
      for (std::size_t i = frame; i < batch.size() && pieces.size() < MaxPieces; ++i) {
        std::size_t skip = i == frame ? offset : 0;
        pieces.push_back({&batch[i][skip], batch[i].size() - skip});
      }
      msghdr message{};
      message.msg_iov = pieces.data();
      message.msg_iovlen = pieces.size();
      ssize_t count = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) broken = true;
      if (count <= 0) break;  // broken, or the socket is full
      for (std::size_t left = static_cast<std::size_t>(count); left > 0;) {
        std::size_t rest = batch[frame].size() - offset;
        if (left < rest) {
          offset += left;
          break;
        }
        left -= rest;
        ++frame;
        offset = 0;
      }
    }
    lock.lock();
    if (broken) {
      // Closing the connection fails what waits on it.
      asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
      return;
    }
    if (frame < batch.size()) {
      // The socket is full: the I/O thread sends the rest, ahead of the
      // frames queued meanwhile.
      batch[frame].erase(0, offset);
      batch.erase(batch.begin(), batch.begin() + frame);
      for (std::string& later : m_queue) batch.push_back(std::move(later));
      m_queue.swap(batch);
      m_writing = true;
      asio::post(m_io, [self = shared_from_this()] { self->StartWrite(); });
      return;
    }
  }
}

void CFramedConnection::WriteAndClose(std::string frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_detached || m_closeWhenFlushed) return;
  m_queue.push_back(std::move(frame));
  m_closeWhenFlushed = true;
  if (!m_writing && !m_flushing) {  // a flushing thread sends it, then has the connection closed
    m_writing = true;
    asio::post(m_io, [self = shared_from_this()] { self->StartWrite(); });
  }
}

void CFramedConnection::StartWrite() {
  if (m_closed) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty()) {
      m_writing = false;
      if (m_closeWhenFlushed) asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
      return;
    }
    m_sending.clear();
    m_sending.swap(m_queue);
  }
  m_buffers.clear();
  for (const std::string& frame : m_sending) m_buffers.push_back(asio::buffer(frame));
  auto self = shared_from_this();
  asio::async_write(m_socket, m_buffers,
                    [this, self](const boost::system::error_code& error, std::size_t) {
                      if (m_closed) return;
                      if (error) return Shutdown();
                      StartWrite();
                    });
}

void CFramedConnection::Close() {
  asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
}

void CFramedConnection::Shutdown() {
  if (m_closed) return;
  m_closed = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_detached = true;
    m_queue.clear();
    m_fd = -1;
    if (m_flushing || m_reader == Reader::Caller) {
      // A calling thread still uses the descriptor: stop the traffic now
      // (which wakes a reader) and let that thread have the socket closed
      // when it is done.
      m_closeDeferred = true;
      boost::system::error_code ignored;
      m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    } else {
      CloseSocket();
    }
  }
  OnClosed();
}

void CFramedConnection::CloseSocket() {
  boost::system::error_code ignored;
  m_socket.shutdown(tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
}

}  // namespace NNetwork
