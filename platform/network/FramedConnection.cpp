#include "FramedConnection.h"
#include "Spin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/epoll.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <sys/types.h>

namespace NNetwork {

namespace asio = boost::asio;

namespace {
constexpr std::size_t ReadChunk = 64 * 1024;
constexpr std::size_t MaxPieces = 64;  // frames per sendmsg, well under IOV_MAX

// What a queued frame counts against the bound.
std::size_t Cost(const std::string& frame) { return frame.size() + sizeof(std::string); }
}  // namespace

std::atomic<std::size_t> CFramedConnection::s_peakUnsent{0};
std::atomic<std::size_t> CFramedConnection::s_peakRead{0};
std::atomic<std::size_t> CFramedConnection::s_peakHeldWork{0};

CFramedConnection::CFramedConnection(asio::io_context& io, bool callersRead,
                                     std::shared_ptr<CReadBudget> budget)
    : m_io(io),
      m_socket(io),
      m_readiness(io),
      m_writer(io),
      m_budget(std::move(budget)),
      m_pingTimer(io),
      m_callersRead(callersRead) {
  m_in.resize(ReadChunk);
  RaisePeak(s_peakRead, m_in.size());
}

// A descriptor taken out of the socket is ours to close, unless the I/O
// thread stopped before it could.
CFramedConnection::~CFramedConnection() {
  if (m_writer.is_open()) m_writer.release();
  if (m_rawFd >= 0) ::close(m_rawFd);
}

void CFramedConnection::StartReading() {
  if (!m_callersRead) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_detached) m_fd = m_socket.native_handle();
    }
    return ReadSome();
  }
  // The reactor hears of every byte that arrives on a socket it holds, and
  // would wake the I/O thread even while a caller reads. So the descriptor
  // leaves it, and the I/O thread learns of data through an epoll set of its
  // own, which a caller switches off while it reads.
  int watch = ::epoll_create1(EPOLL_CLOEXEC);
  if (watch < 0) return Shutdown();
  m_readiness.assign(watch);
  m_rawFd = m_socket.release();
  epoll_event interest{};
  interest.events = EPOLLIN;
  if (::epoll_ctl(watch, EPOLL_CTL_ADD, m_rawFd, &interest) != 0) return Shutdown();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_detached) m_fd = m_rawFd;
  }
  ReadOnIoThread();
}

void CFramedConnection::ReadSome() {
  MakeRoom();
  m_socket.async_read_some(
      asio::buffer(m_in.data() + m_inUsed, m_in.size() - m_inUsed),
      [this, self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
        if (m_closed) return;
        if (error) return Shutdown();
        m_inUsed += count;
        DeliverThenRead();
      });
}

void CFramedConnection::DeliverThenRead() {
  try {
    DeliverFrames([this](uint8_t type, const char* body, std::size_t size) {
      m_paused = PauseForHeldWork();
      if (m_paused) return false;
      OnFrame(type, body, size);
      return !m_closed;
    });
  } catch (const std::exception&) {
    // A malformed frame leaves the stream unreadable from here on.
    return Shutdown();
  }
  if (m_closed) return;
  // Paused, the frames read stay in m_in and the next read waits for the
  // release that resumes it; the peer hears from this side meanwhile.
  if (!m_paused) return ReadSome();
  m_pausedSincePing = true;
  if (m_pingsWhilePaused && !m_pinging) PingIfPaused();
}

// A connection is paused by one cause at a time, so that exactly one release
// resumes it: its own count first, then its server's total.
bool CFramedConnection::PauseForHeldWork() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readPaused = m_heldWork >= ReadPauseBytes;
    if (m_readPaused) return true;
  }
  return m_budget && m_budget->Stops(shared_from_this());
}

std::shared_ptr<CHeldWork> CFramedConnection::HoldWork(std::size_t bodySize) {
  return std::make_shared<CHeldWork>(weak_from_this(), m_budget, Wire::HeaderSize + bodySize + WorkSlotBytes);
}

void CFramedConnection::AddWork(std::size_t cost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_heldWork += cost;
  RaisePeak(s_peakHeldWork, m_heldWork);
}

void CFramedConnection::ReleaseWork(std::size_t cost) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldWork -= cost;
    if (!m_readPaused || m_heldWork >= ReadPauseBytes) return;
    m_readPaused = false;
  }
  ResumeReading();
}

void CFramedConnection::ResumeReading() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_detached) return;  // closed: nothing more is read
  }
  asio::post(m_io, [self = shared_from_this()] {
    if (!self->m_closed) self->DeliverThenRead();
  });
}

void CFramedConnection::PingIfPaused() {
  m_pinging = !m_closed && m_pausedSincePing;
  if (!m_pinging) return;
  m_pausedSincePing = m_paused;
  Write(Wire::FrameBuilder(Wire::Ping).Finish());
  m_pingTimer.expires_after(Wire::PingInterval);
  m_pingTimer.async_wait([this, self = shared_from_this()](const boost::system::error_code& error) {
    if (error) {
      m_pinging = false;  // cancelled: the connection closed
      return;
    }
    PingIfPaused();
  });
}

void CFramedConnection::WatchReads(bool on) {
  epoll_event interest{};
  if (on) interest.events = EPOLLIN;
  ::epoll_ctl(m_readiness.native_handle(), EPOLL_CTL_MOD, m_fd, &interest);
}

// The set is level-triggered: while data waits and reads are watched, each
// wait ends at once, so one read per turn keeps the connections fair.
void CFramedConnection::ReadOnIoThread() {
  if (m_closed) return;
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reader != Reader::None) {
      m_resumeIoThread = true;  // the caller hands reading back when it stops
      return;
    }
    m_reader = Reader::IoThread;
    fd = m_fd;
  }
  auto onFrame = [this](uint8_t type, const char* body, std::size_t size) {
    OnFrame(type, body, size);
    return !m_closed;
  };
  Received got = Received::Nothing;
  try {
    DeliverFrames(onFrame);  // those a caller left
    if (m_closed) return;
    got = ReceiveOnce(fd);
    DeliverFrames(onFrame);
    if (m_closed) return;  // the socket is gone already
  } catch (const std::exception&) {
    // A malformed frame leaves the stream unreadable from here on.
    got = Received::Ended;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reader = Reader::None;
  }
  if (got == Received::Ended) return Shutdown();
  if (m_waitPending) return;
  m_waitPending = true;
  m_readiness.async_wait(asio::posix::stream_descriptor::wait_read,
                         [this, self = shared_from_this()](const boost::system::error_code& error) {
                           m_waitPending = false;
                           if (m_closed) return;
                           if (error) return Shutdown();
                           ReadOnIoThread();
                         });
}

bool CFramedConnection::TakeReading() {
  if (!m_callersRead) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_reader != Reader::None || m_fd < 0) return false;
  m_reader = Reader::Caller;
  WatchReads(false);
  return true;
}

void CFramedConnection::ReadWhileWaiting(const std::function<bool()>& done,
                                         Clock::time_point deadline,
                                         std::chrono::nanoseconds spinLimit) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    fd = m_closeDeferred ? -1 : m_fd;
  }
  auto onFrame = [this](uint8_t type, const char* body, std::size_t size) {
    return OnCallerFrame(type, body, size);
  };
  bool declined = false, ended = fd < 0;
  try {
    while (!ended) {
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
      // A reply due soon is awaited busy at first, while a core would idle anyway.
      bool arrived = spinLimit.count() > 0 &&
                     SpinIfIdle([&] { return ::poll(&ready, 1, 0) > 0; }, spinLimit);
      spinLimit = std::chrono::nanoseconds(0);
      // Nothing yet: interrupted, or time to look at the clock.
      if (!arrived && ::poll(&ready, 1, wait) <= 0) continue;
      if (ReceiveOnce(fd) == Received::Ended) {
        ended = true;
        break;
      }
    }
  } catch (const std::exception&) {
    ended = true;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reader = Reader::None;
  bool resume = m_resumeIoThread || declined;
  m_resumeIoThread = false;
  if (m_closeDeferred) {
    if (!m_flushing)
      asio::post(m_io, [self = shared_from_this()] {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->CloseSocket();
      });
  } else if (ended) {
    asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
  } else {
    WatchReads(true);  // under the lock, so that the descriptor is still open
    if (resume) asio::post(m_io, [self = shared_from_this()] { self->ReadOnIoThread(); });
  }
}

// The buffer grows with the bytes that have arrived, doubling, and never to
// the size a frame's header announces: a peer that announces a large frame
// and sends little of it holds little.
void CFramedConnection::MakeRoom() {
  if (m_in.size() - m_inUsed >= ReadChunk / 4) return;
  m_in.resize(m_in.size() + std::max(ReadChunk, m_inUsed));
  RaisePeak(s_peakRead, m_in.size());
}

CFramedConnection::Received CFramedConnection::ReceiveOnce(int fd) {
  MakeRoom();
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
    if (m_inUsed - position < whole) break;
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
  if (m_detached || m_closeWhenFlushed || !Queue(std::move(frame))) return false;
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

bool CFramedConnection::Queue(std::string frame) {
  const std::size_t cost = Cost(frame);
  if (m_unsent + cost > MaxUnsentBytes) {
    // The peer leaves its answers unread: holding more for it would let it
    // take the process's memory.
    m_detached = true;
    DropQueue();
    asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
    return false;
  }
  m_unsent += cost;
  m_queue.push_back(std::move(frame));
  RaisePeak(s_peakUnsent, m_unsent);
  return true;
}

void CFramedConnection::DropQueue() {
  for (const std::string& frame : m_queue) m_unsent -= Cost(frame);
  m_queue.clear();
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
    for (std::size_t i = 0; i < frame; ++i) m_unsent -= Cost(batch[i]);
    m_unsent -= offset;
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
  if (m_detached || m_closeWhenFlushed || !Queue(std::move(frame))) return;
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
      if (m_writer.is_open()) m_writer.release();
      if (m_closeWhenFlushed) asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
      return;
    }
    m_sending.clear();
    m_sending.swap(m_queue);
  }
  m_sendingCost = 0;
  for (const std::string& frame : m_sending) m_sendingCost += Cost(frame);
  m_buffers.clear();
  for (const std::string& frame : m_sending) m_buffers.push_back(asio::buffer(frame));
  auto written = [this, self = shared_from_this()](const boost::system::error_code& error,
                                                   std::size_t) {
    if (m_closed) return;
    if (error) return Shutdown();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_unsent -= m_sendingCost;
    }
    StartWrite();
  };
  if (m_rawFd < 0) return asio::async_write(m_socket, m_buffers, written);
  // The reactor holds the descriptor only while the rest of a write waits.
  if (!m_writer.is_open()) m_writer.assign(m_rawFd);
  asio::async_write(m_writer, m_buffers, written);
}

void CFramedConnection::Close() {
  asio::post(m_io, [self = shared_from_this()] { self->Shutdown(); });
}

void CFramedConnection::Shutdown() {
  if (m_closed) return;
  m_closed = true;
  m_pingTimer.cancel();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_detached = true;
    DropQueue();
    m_fd = -1;
    if (m_flushing || m_reader == Reader::Caller) {
      // A calling thread still uses the descriptor: stop the traffic now
      // (which wakes a reader) and let that thread have the socket closed
      // when it is done.
      m_closeDeferred = true;
      if (m_rawFd >= 0) {
        ::shutdown(m_rawFd, SHUT_RDWR);
      } else {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
      }
    } else {
      CloseSocket();
    }
  }
  OnClosed();
}

void CFramedConnection::CloseSocket() {
  boost::system::error_code ignored;
  if (m_rawFd >= 0) {
    if (m_writer.is_open()) m_writer.release();
    m_readiness.close(ignored);
    ::shutdown(m_rawFd, SHUT_RDWR);
    ::close(m_rawFd);
    m_rawFd = -1;
    return;
  }
  m_socket.shutdown(tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
}

}  // namespace NNetwork
