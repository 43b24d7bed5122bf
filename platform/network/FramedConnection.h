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

  // Sends a whole frame, straight from the calling thread when nothing is
  // queued before it (saving a hand-over to the I/O thread), else queued;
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

  tcp::socket m_socket;
  std::vector<char> m_in;
  std::size_t m_inUsed = 0;
  bool m_closed = false;  // I/O thread only
  std::vector<std::string> m_sending;
  std::vector<boost::asio::const_buffer> m_buffers;

  std::mutex m_writeMutex;  // guards the fields below
  std::vector<std::string> m_queue;
  bool m_writing = false;
  bool m_closeWhenFlushed = false;
  bool m_detached = false;  // set when closed: later writes are dropped
  // The descriptor for direct sends; -1 before reading starts and once closed,
  // so that no thread ever sends on a descriptor number already reused.
  int m_fd = -1;
};

}  // namespace NNetwork
