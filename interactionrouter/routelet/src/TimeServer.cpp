/*
 * Turns the current UTC time plus an offset into ISO text or seconds, and serves the text over the
 * network. Both forms start from the same shifted clock reading. The server reads the offset anew
 * for each request, so a change shows in the next answer without a restart.
 */
#include "TimeServer.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace Routelet {

namespace {

boost::posix_time::ptime ShiftedNow(int offsetSeconds) {
  return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(offsetSeconds);
}

}  // namespace

std::string TimeServerText(int offsetSeconds) {
  return boost::posix_time::to_iso_string(ShiftedNow(offsetSeconds));
}

double GlobalTimeSeconds(int offsetSeconds) {
  static const boost::posix_time::ptime s_epoch(boost::gregorian::date(1970, 1, 1));
  // Whole milliseconds are divided by 1000, so 1500 ms gives 1.5.
  return static_cast<double>((ShiftedNow(offsetSeconds) - s_epoch).total_milliseconds()) / 1000;
}

std::shared_ptr<NNetwork::CServer> StartTimeServer(const std::string& clusterId, int port,
                                                   const std::shared_ptr<std::atomic<int>>& offsetSeconds) {
  // Checked before the cast to 16 bits, where 65536 would turn into 0.
  if (port < 1 || port > 65535) throw std::invalid_argument("time server port outside 1..65535");
  std::weak_ptr<std::atomic<int>> offset = offsetSeconds;
  auto onRequest = [offset](const std::string&, const std::string&, const NNetwork::ReplyFunction& reply,
                            const NNetwork::RemainingTimeFunction&) {
    if (auto held = offset.lock()) reply(TimeServerText(held->load()));
  };
  auto server = std::make_shared<NNetwork::CServer>(clusterId, static_cast<uint16_t>(port), onRequest,
                                                    nullptr, nullptr);
  server->Start();
  return server;
}

}  // namespace Routelet
