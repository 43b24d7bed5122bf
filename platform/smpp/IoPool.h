// The process-wide Boost.Asio context that every SMPP link runs on, and its
// threads. Made on first use and kept to the end of the process.
#pragma once

#include <boost/asio/io_context.hpp>

namespace libsmpp {

boost::asio::io_context& IoContext();
// Grows the pool to `count` threads (never shrinks); at least one runs once
// IoContext has been asked for.
void EnsureIoThreads(unsigned count);

}  // namespace libsmpp
