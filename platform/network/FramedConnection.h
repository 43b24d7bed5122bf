// One TCP connection carrying frames. Reading, queued writes and closing run
// on the owner's I/O thread; Write and Close may be called from any thread.
#pragma once

#include "Frame.h"

#include <boost/asio.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NNetwork {

class CFramedConnection : public std::enable_shared_from_this<CFramedConnection> {
public:
  typedef boost::asio::ip::tcp tcp;

  explicit CFramedConnection(boost::asio::io_context& io);
  virtual ~CFramedConnection() = default;

  tcp::socket& Socket() { return m_socket; }  // I/O thread only
  void StartReading();                         // I/O thread only

  // Sends a whole frame, straight from the calling thread when no write is in
  // flight (saving a hand-over to the I/O thread). Frames that arrive while
  // another thread is sending go out with its next send, and whatever the
  // socket does not take at once is left to the I/O thread. Never blocks;
  // false once the connection is closed.
  bool Write(std::string frame);
  // Sends the frame, then closes the connection.
  void WriteAndClose(std::string frame);
  void Close();

protected:
  // Both run on the I/O thread; OnClosed runs once, after the last OnFrame.
  virtual void OnFrame(uint8_t type, const char* body, std::size_t size) = 0;
  virtual void OnClosed() = 0;
  // Closes at once from the I/O thread.
  void Shutdown();

  boost::asio::io_context& m_io;

private:
  void ReadSome();
  void StartWrite();
  // Sends m_queue from the calling thread until it stays empty; called with
  // the lock held and m_flushing just set, returns with the lock held.
  void Flush(std::unique_lock<std::mutex>& lock);
  // Called under m_writeMutex once nobody sends from outside the I/O thread.
  void CloseSocket();

  tcp::socket m_socket;
  std::vector<char> m_in;
  std::size_t m_inUsed = 0;
  bool m_closed = false;  // I/O thread only
  std::vector<std::string> m_sending;
  std::vector<boost::asio::const_buffer> m_buffers;

  std::mutex m_writeMutex;  // guards the fields below
  std::vector<std::string> m_queue;
  bool m_writing = false;   // the I/O thread owns the socket's writes
  bool m_flushing = false;  // a calling thread is sending m_queue
  bool m_closeDeferred = false;  // closed while a calling thread was sending
  bool m_closeWhenFlushed = false;
  bool m_detached = false;  // set when closed: later writes are dropped
  // The descriptor for direct sends; -1 before reading starts and once closed.
  // The socket is not closed while a thread sends on it, so that no thread
  // ever sends on a descriptor number already reused.
  int m_fd = -1;
};

}  // namespace NNetwork
