// Links under load from peers written byte by byte from the SMPP 3.4 layout:
// a peer that floods and never reads loses its link without holding up the
// others, and an unbind is answered before the link ends. Runs under
// AddressSanitizer and ThreadSanitizer.
#include "SMPPClient.h"
#include "SMPPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct CAnswering : libsmpp::CSMSCCallback {
  libsmpp::LoginResult ValidateUser(uint32_t, libsmpp::BindType, const std::string&, const std::string&,
                                    const std::string&) override {
    return libsmpp::LOGIN_RESULT_OK;
  }
  libsmpp::DeliveryResult DeliverMessage(uint32_t, const std::string&, const std::string&,
                                         const std::string&) override {
    return libsmpp::DELIVERY_OK;
  }
  void OnUserDisconnected(uint32_t, const std::string&, libsmpp::DisconnectReason) override {}
};

struct CQuiet : libsmpp::CESMECallback {
  void OnConnectionLost(int) override {}
  void OnIncomingMessage(const std::string&, const std::string&, const std::string&) override {}
};

// A header-only PDU: command_length 16, then id, status and sequence.
std::string Header(uint32_t commandId, uint32_t sequence) {
  const uint32_t fields[] = {htonl(16), htonl(commandId), 0, htonl(sequence)};
  return std::string(reinterpret_cast<const char*>(fields), sizeof fields);
}

// A loopback connection whose reads and writes give up after 60 s, so that a
// link that never answers or never ends fails the test instead of hanging it
// (a loaded machine never takes that long).
int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const timeval limit{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Closed when the test body ends, before the server goes, whatever failed.
struct CSocket {
  explicit CSocket(int descriptor) : fd(descriptor) {}
  ~CSocket() {
    if (fd >= 0) close(fd);
  }
  const int fd;
};

class SmppLinkTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(0, server.Start()); }

  libsmpp::CSMPPServer server{std::make_shared<CAnswering>(), 0, 0};
};

TEST_F(SmppLinkTest, APeerThatFloodsAndNeverReadsLosesItsLinkAloneOthersFlow) {
  const CSocket flooder(Connect(server.Port()));
  ASSERT_GE(flooder.fd, 0);
  std::string burst;
  for (int i = 0; i < 4096; ++i) burst += Header(0x00000015, i + 1);  // enquire_link
  std::atomic<bool> dropped{false};
  std::atomic<std::size_t> sent{0};
  std::thread flood([&] {
    // 64 MB at most: far beyond what the kernel buffers and the link's queue
    // hold. A write that times out means the centre stopped reading.
    for (int round = 0; round < 1024; ++round) {
      const ssize_t written = send(flooder.fd, burst.data(), burst.size(), MSG_NOSIGNAL);
      if (written <= 0) {
        dropped = errno == ECONNRESET || errno == EPIPE;
        return;
      }
      sent += static_cast<std::size_t>(written);
    }
  });
  libsmpp::CSMPPClient client(std::make_shared<CQuiet>(), "127.0.0.1", server.Port(),
                              libsmpp::BIND_TYPE_TRANSCEIVER);
  // Only a centre that the flood holds up for good fails these.
  client.SetResponseTimeout(std::chrono::seconds(60));
  EXPECT_EQ(libsmpp::LOGIN_RESULT_OK, client.Bind());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(libsmpp::DELIVERY_OK, client.SendMessage("1", "2", "flowing"));
  flood.join();
  EXPECT_TRUE(dropped.load()) << sent.load() << " bytes sent and the link was kept";
  EXPECT_EQ(libsmpp::DELIVERY_OK, client.SendMessage("1", "2", "after"));
}

TEST_F(SmppLinkTest, AnUnbindIsAnsweredBeforeTheLinkEnds) {
  const CSocket peer(Connect(server.Port()));
  ASSERT_GE(peer.fd, 0);
  // unbind, then an enquire_link that comes too late to be answered
  const std::string requests = Header(0x00000006, 5) + Header(0x00000015, 6);
  ASSERT_EQ(static_cast<ssize_t>(requests.size()), send(peer.fd, requests.data(), requests.size(), MSG_NOSIGNAL));
  std::string received;
  char chunk[256];
  ssize_t n;
  while ((n = recv(peer.fd, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<std::size_t>(n));
  EXPECT_EQ(Header(0x80000006, 5), received);  // unbind_resp alone,
  EXPECT_EQ(0, n);                              // then the end, not a time-out
}

}  // namespace
