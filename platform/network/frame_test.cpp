/*
 * Checks the frame format in memory first, building frames and reading them back field by field,
 * then over loopback against a running server. For the socket tests the fixture starts an echoing
 * server on a free port, and each test writes raw bytes through a blocking socket and reads whole
 * frames back. A connection has to open with a Hello before its requests are answered; the last
 * test breaks that and other rules, one connection per case.
 */
#include "Frame.h"
#include "Network.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <thread>

using namespace NNetwork;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

TEST(FrameTest, FieldsRoundTripAndTheHeaderCountsTheBody) {
  std::string frame = Wire::FrameBuilder(Wire::Request)
                          .U64(0x0102030405060708ull)
                          .U32(0xFFFFFFFFu)
                          .Text16(std::string("cap\0x", 5))
                          .Rest("body")
                          .Finish();
  // The body is 23 bytes: 8 and 4 for the integers, a 2-byte length before the 5 bytes of text,
  // and 4 for "body", which carries no length because Rest runs to the end of the frame.
  ASSERT_EQ(Wire::HeaderSize + 8 + 4 + 2 + 5 + 4, frame.size());
  EXPECT_EQ(frame.size() - Wire::HeaderSize, Wire::BodySize(frame.data()));
  EXPECT_EQ(Wire::Request, static_cast<uint8_t>(frame[4]));
  Wire::FrameReader reader(frame.data() + Wire::HeaderSize, frame.size() - Wire::HeaderSize);
  EXPECT_EQ(0x0102030405060708ull, reader.U64());
  EXPECT_EQ(-1, static_cast<int32_t>(reader.U32()));
  // The explicit length 5 keeps the embedded NUL in the comparison; a plain literal would stop at
  // "cap".
  EXPECT_EQ(std::string("cap\0x", 5), reader.Text16());
  EXPECT_EQ("body", reader.Rest());
  // Nothing is left by now, and Rest gives an empty string then instead of throwing.
  EXPECT_EQ("", reader.Rest());
}

TEST(FrameTest, ShortBodiesAndOversizedNamesAreRejected) {
  std::string frame = Wire::FrameBuilder(Wire::Hello).U16(10).Rest("abc").Finish();
  Wire::FrameReader reader(frame.data() + Wire::HeaderSize, frame.size() - Wire::HeaderSize);
  // The length says 10 but only the 3 bytes of "abc" follow.
  EXPECT_THROW(reader.Text16(), Wire::ProtocolError);
  Wire::FrameReader empty(nullptr, 0);
  EXPECT_THROW(empty.U8(), Wire::ProtocolError);
  Wire::FrameBuilder builder(Wire::Hello);
  // 0x10000 is one more than a 16-bit length can hold, so the builder has to throw instead of
  // writing a length wrapped to 0.
  EXPECT_THROW(builder.Text16(std::string(0x10000, 'n')), std::length_error);
}

// Talks to a server with hand-made frames, as a broken or hostile peer would.
class RawPeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Binding to port 0 lets the system pick a free port; the probe is closed again so that the
    // server can bind it.
    tcp::acceptor probe(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    m_port = probe.local_endpoint().port();
    probe.close();
    m_server = std::make_unique<CServer>(
        "cluster", m_port,
        [](const std::string& request, const std::string&, const ReplyFunction& reply,
           const RemainingTimeFunction&) { reply("echo:" + request); },
        nullptr, nullptr);
    m_server->Start();
  }

  tcp::socket Connect() {
    tcp::socket socket(m_io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_port));
    return socket;
  }

  // The next frame from the peer, or type 0 when it closed the connection.
  static std::pair<uint8_t, std::string> ReadFrame(tcp::socket& socket) {
    char header[Wire::HeaderSize];
    boost::system::error_code error;
    asio::read(socket, asio::buffer(header), error);
    if (error) return {0, ""};
    // The header's length excludes the header itself, so a Pong gives an empty body and the second
    // read completes at once.
    std::string body(Wire::BodySize(header), '\0');
    asio::read(socket, asio::buffer(&body[0], body.size()), error);
    if (error) return {0, ""};
    return {static_cast<uint8_t>(header[4]), body};
  }

  static std::string Hello(const std::string& cluster, uint8_t version = Wire::ProtocolVersion) {
    return Wire::FrameBuilder(Wire::Hello).U8(version).Text16(cluster).Rest("").Finish();
  }

  static std::string Request(uint64_t id, const std::string& text) {
    return Wire::FrameBuilder(Wire::Request).U64(id).U32(5).Text16("").Rest(text).Finish();
  }

  // Never run: the tests use only blocking calls on its sockets.
  asio::io_context m_io;
  uint16_t m_port = 0;
  std::unique_ptr<CServer> m_server;
};

TEST_F(RawPeerTest, HelloThenRequestsAndPings) {
  tcp::socket socket = Connect();
  // One write carries all four frames, so the server has to cut them apart by their headers, and
  // the requests don't wait for the Welcome.
  asio::write(socket, asio::buffer(Hello("cluster") + Request(7, "a") + Request(8, "b") +
                                   Wire::FrameBuilder(Wire::Ping).Finish()));
  EXPECT_EQ(Wire::Welcome, ReadFrame(socket).first);
  std::map<uint64_t, std::string> replies;
  bool pong = false;
  // Two replies and one Pong are due, in whatever order; replies are matched to requests by id.
  for (int i = 0; i < 3; ++i) {
    auto frame = ReadFrame(socket);
    if (frame.first == Wire::Pong) {
      pong = true;
      continue;
    }
    ASSERT_EQ(Wire::Reply, frame.first);
    Wire::FrameReader reader(frame.second.data(), frame.second.size());
    uint64_t id = reader.U64();
    replies[id] = reader.Rest();
  }
  EXPECT_TRUE(pong);
  EXPECT_EQ((std::map<uint64_t, std::string>{{7, "echo:a"}, {8, "echo:b"}}), replies);
}

TEST_F(RawPeerTest, BrokenPeersAreClosedAndTheServerKeepsServing) {
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t firstReply;  // 0: closed without a word
  } cases[] = {
      {"wrong cluster", Hello("other"), Wire::Refuse},
      {"unknown version", Hello("cluster", 99), Wire::Refuse},
      {"request before hello", Request(1, "x"), 0},
      {"oversized frame", std::string("\x7f\xff\xff\xff\x04", 5), 0},
      {"truncated hello", Wire::FrameBuilder(Wire::Hello).U8(1).U16(50).Finish(), 0},
      {"unknown frame type", Wire::FrameBuilder(static_cast<Wire::FrameType>(42)).Finish(), 0},
  };
  for (const Case& c : cases) {
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(c.bytes));
    auto frame = ReadFrame(socket);
    EXPECT_EQ(c.firstReply, frame.first) << c.what;
    // After a Refuse the connection must still end; with 0 expected, the first read has already
    // shown that.
    if (c.firstReply) {
      EXPECT_EQ(0, ReadFrame(socket).first) << c.what << ": not closed";
    }
  }
  tcp::socket socket = Connect();
  asio::write(socket, asio::buffer(Hello("cluster") + Request(1, "still")));
  EXPECT_EQ(Wire::Welcome, ReadFrame(socket).first);
  EXPECT_EQ(Wire::Reply, ReadFrame(socket).first);
}

}  // namespace
