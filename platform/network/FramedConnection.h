// One TCP connection carrying frames. Reading, queued writes and closing run
// on the owner's I/O thread; Write and Close may be called from any thread,
// and a thread waiting for a frame may read the connection itself. A peer
// that leaves more than MaxUnsentBytes unread loses its connection; one that
// sends faster than its work is taken is read no further until the work held
// for it drains (HeldWork.h), and meanwhile hears a Ping now and then.
#pragma once

#include "Frame.h"
#include "HeldWork.h"

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace NNetwork {

class CFramedConnection : public std::enable_shared_from_this<CFramedConnection> {
public:
  typedef boost::asio::ip::tcp tcp;
  typedef std::chrono::steady_clock Clock;

  // What one connection may hold unsent: a frame of the largest size and
  // 1 MiB more. Each frame counts its bytes and the slot that queues it, so
  // that a flood of small answers is held to the same memory.
  static constexpr std::size_t MaxUnsentBytes = Wire::HeaderSize + Wire::MaxBodySize + (1u << 20);
  // The most that any connection of the process has held unsent so far.
  static std::size_t PeakUnsentBytes() { return s_peakUnsent.load(std::memory_order_relaxed); }
  // The largest read buffer any connection of the process has held so far.
  static std::size_t PeakReadBufferBytes() { return s_peakRead.load(std::memory_order_relaxed); }

  // Work read and not yet taken by the code that answers it (a server's
  // requests, until a worker starts on them or a non-blocking handler
  // returns, or later when the handler holds them until taken) counts its
  // frame's bytes and WorkSlotBytes more for the task, reply function and
  // copies that hold it (a request waiting for a worker holds some 650
  // bytes beside its text). While a connection's comes to ReadPauseBytes or
  // more, nothing more is read from it, and reading goes on once it drains
  // below: the bytes wait in the kernel's buffers and the peer's. So a
  // connection holds at most the pause and one frame of the largest size
  // (and one more per handler thread that holds a request again, since it
  // counts anew from then); the pause is small, as a request's parsed form
  // may take several times its bytes. ServerPauseBytes is the same for the
  // total of a server's connections, those closed since included.
  static constexpr std::size_t ReadPauseBytes = 1u << 20;
  static constexpr std::size_t ServerPauseBytes = 16u << 20;
  static constexpr std::size_t WorkSlotBytes = 1024;
  // The most work that any connection of the process has held so far.
  static std::size_t PeakHeldWorkBytes() { return s_peakHeldWork.load(std::memory_order_relaxed); }

  // With callersRead, threads may read through ReadWhileWaiting, and the I/O
  // thread reads only while none does. Work held counts against budget too,
  // when given.
  explicit CFramedConnection(boost::asio::io_context& io, bool callersRead = false,
                             std::shared_ptr<CReadBudget> budget = nullptr);
  virtual ~CFramedConnection();

  tcp::socket& Socket() { return m_socket; }  // I/O thread only
  void StartReading();                         // I/O thread only

  // Sends a whole frame, straight from the calling thread when no write is in
  // flight (saving a hand-over to the I/O thread). Frames that arrive while
  // another thread is sending go out with its next send, and whatever the
  // socket does not take at once is left to the I/O thread. Never blocks;
  // false once the connection is closed, or when the frame would take what
  // waits unsent over MaxUnsentBytes, which closes the connection.
  bool Write(std::string frame);
  // Sends the frame, then closes the connection.
  void WriteAndClose(std::string frame);
  void Close();

  // Counts the work of a frame of that body size against the connection and
  // its budget, for connections that callers do not read.
  std::shared_ptr<CHeldWork> HoldWork(std::size_t bodySize);

  // Lets a thread that is about to wait for a frame read the connection
  // itself while no other thread reads it, so that the frame needs no
  // hand-over from the I/O thread: TakeReading, false when another thread
  // reads (or callers may not), then ReadWhileWaiting, which gives frames to
  // OnCallerFrame until done() is true, the deadline passes or the connection
  // ends (busy for up to spinLimit at first, while cores idle). The first
  // frame declined, and all after it, are left to the I/O thread, which
  // reads again once the caller stops.
  bool TakeReading();
  void ReadWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                        std::chrono::nanoseconds spinLimit);

protected:
  // Both run on the I/O thread; OnClosed runs once, after the last OnFrame.
  virtual void OnFrame(uint8_t type, const char* body, std::size_t size) = 0;
  virtual void OnClosed() = 0;
  // Runs on a thread inside ReadWhileWaiting; false leaves the frame to OnFrame.
  virtual bool OnCallerFrame(uint8_t, const char*, std::size_t) { return false; }
  // Closes at once from the I/O thread.
  void Shutdown();
  // From now on the peer gets a Ping while reading is paused for held work
  // (its own Pings wait unread then), so that it never takes this side for
  // silent. I/O thread only.
  void PingWhilePaused() { m_pingsWhilePaused = true; }

  boost::asio::io_context& m_io;

private:
  friend class CHeldWork;
  friend class CReadBudget;
  enum class Received { Some, Nothing, Ended };
  enum class Reader { None, IoThread, Caller };

  // Reads on the I/O thread when callers may not.
  void ReadSome();
  // Hands on the whole frames read, then reads on, unless the work held
  // paused reading: the release that drains it calls this again.
  void DeliverThenRead();
  // Whether the work held stops reading; called before each frame.
  bool PauseForHeldWork();
  void AddWork(std::size_t cost);
  void ReleaseWork(std::size_t cost);
  // Reads on after a pause, from the I/O thread.
  void ResumeReading();
  // A Ping now, then one each Wire::PingInterval for as long as reading was
  // paused at some time since the last. I/O thread only.
  void PingIfPaused();
  // Reads on the I/O thread while no calling thread does, then waits for more.
  void ReadOnIoThread();
  // Whether data wakes the I/O thread; called under m_mutex with m_fd open.
  void WatchReads(bool on);
  // Room in m_in for the next read, by the current reader.
  void MakeRoom();
  // One read of whatever the socket holds into m_in, by the current reader.
  Received ReceiveOnce(int fd);
  // Hands the whole frames in m_in to deliver, by the current reader, until it
  // returns false (that frame stays); false then. Throws on a malformed frame.
  template <typename Deliver>
  bool DeliverFrames(Deliver deliver);
  // Queues the frame under m_mutex, or closes the connection when it would
  // take what waits unsent over the bound; false then.
  bool Queue(std::string frame);
  // Forgets the queued frames, under m_mutex.
  void DropQueue();
  void StartWrite();
  // Sends m_queue from the calling thread until it stays empty; called with
  // the lock held and m_flushing just set, returns with the lock held.
  void Flush(std::unique_lock<std::mutex>& lock);
  // Called under m_mutex once no other thread uses the descriptor.
  void CloseSocket();

  tcp::socket m_socket;
  // With callersRead, once reading: the descriptor, taken out of the socket
  // (I/O thread only); the epoll set that tells the I/O thread of its data;
  // and the descriptor in the reactor while the rest of a write waits.
  int m_rawFd = -1;
  boost::asio::posix::stream_descriptor m_readiness;
  boost::asio::posix::stream_descriptor m_writer;
  // Incoming bytes; they belong to the current reader.
  std::vector<char> m_in;
  std::size_t m_inUsed = 0;
  bool m_closed = false;       // I/O thread only
  const std::shared_ptr<CReadBudget> m_budget;
  // I/O thread only: whether reading is paused now, and has been since the
  // last Ping; whether paused reading Pings the peer, and the timer of it.
  bool m_paused = false;
  bool m_pausedSincePing = false;
  bool m_pingsWhilePaused = false;
  bool m_pinging = false;
  boost::asio::steady_timer m_pingTimer;
  bool m_waitPending = false;  // I/O thread only
  const bool m_callersRead;
  std::vector<std::string> m_sending;
  std::size_t m_sendingCost = 0;  // I/O thread only: what m_sending counts in m_unsent
  std::vector<boost::asio::const_buffer> m_buffers;

  std::mutex m_mutex;  // guards the fields below
  std::vector<std::string> m_queue;
  // What the frames not yet handed to the socket cost, queued or being sent.
  std::size_t m_unsent = 0;
  std::size_t m_heldWork = 0;
  bool m_readPaused = false;  // until m_heldWork drains below ReadPauseBytes
  bool m_writing = false;   // the I/O thread owns the socket's writes
  bool m_flushing = false;  // a calling thread is sending m_queue
  Reader m_reader = Reader::None;
  // The I/O thread found data while a calling thread read: that thread has
  // it read again when it stops.
  bool m_resumeIoThread = false;
  bool m_closeDeferred = false;  // closed while a calling thread used the descriptor
  bool m_closeWhenFlushed = false;
  bool m_detached = false;  // set when closed: later writes are dropped
  // The descriptor for calling threads; -1 before reading starts and once
  // closed. The socket is not closed while a calling thread uses it, so that
  // no thread ever reads or sends on a descriptor number already reused.
  int m_fd = -1;

  static std::atomic<std::size_t> s_peakUnsent;
  static std::atomic<std::size_t> s_peakRead;
  static std::atomic<std::size_t> s_peakHeldWork;
};

}  // namespace NNetwork
