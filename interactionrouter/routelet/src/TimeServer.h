// The cluster time server a harness plays: a network server of the cluster
// that answers every request, whatever its text, with the UTC time moved by
// an offset in seconds, as Boost's to_iso_string writes it
// ("20240131T235959,250000"; the fraction only when it is not zero). The
// cluster's time clients ask with "Time!".
//
//   auto offset = std::make_shared<std::atomic<int>>(3600);
//   auto server = Routelet::StartTimeServer("cluster-1", 7800, offset);
//
// The server's handler holds the offset weakly: once its owner drops the
// offset, requests are left unanswered.
#pragma once

#include "Network.h"

#include <atomic>
#include <memory>
#include <string>

namespace Routelet {

// Port 1..65535, else std::invalid_argument; throws std::exception when the
// port cannot be opened.
std::shared_ptr<NNetwork::CServer> StartTimeServer(const std::string& clusterId, int port,
                                                   const std::shared_ptr<std::atomic<int>>& offsetSeconds);

// UTC now plus the offset, in seconds since 1970-01-01 at millisecond resolution.
double GlobalTimeSeconds(int offsetSeconds);

// The time server's answer for UTC now plus the offset.
std::string TimeServerText(int offsetSeconds);

}  // namespace Routelet
