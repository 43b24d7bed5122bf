// Any bytes as a chat server's stream: read by the connection's own reader
// (the length-prefixed frames, the message checks, the answers and the
// events) from a socket this harness writes, with one request waiting for
// its answer under transaction id 1 and one logged-in user, token
// "token-a@vcc1", whose events run through the user's handlers to the
// embedder. The waiting request is a login's: the token its answer gives
// routes the events read after it to a receiver that ignores them. The
// answer is then read as the commands read it. Nothing may crash, leak or
// hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>

#include <boost/asio/post.hpp>

#include "AsyncEventProcessor.h"
#include "ChatPeer.h"
#include "ChatProtocol.h"
#include "ExceptionImpl.h"
#include "Server.h"

namespace ChatClient {

class ChatProtocolTestAccess {
public:
  static void Read(CChatProtocol& protocol, IUserEventSink& sink, const std::string& bytes) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    if (::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      ::shutdown(ends[1], SHUT_WR);
      CChatProtocol::PendingRequest pending;
      CChatProtocol::UserToken token;
      bool routed = false;
      pending.effect = std::make_shared<CAnswerEffect>([&](const JSONObject& answer) {
        if (!CChatProtocol::LoginToken(answer, token)) return;
        boost::lock_guard<boost::recursive_mutex> guard(protocol.m_lockSinks);
        // The logged-in user's own token keeps its user.
        routed = protocol.m_eventSinks.emplace(token, &sink).second;
      });
      {
        std::lock_guard<std::mutex> guard(protocol.m_lockResponses);
        protocol.m_serverResponses[1] = &pending;
      }
      protocol.ReadConnection(ends[0]);
      {
        std::lock_guard<std::mutex> guard(protocol.m_lockResponses);
        protocol.m_serverResponses.erase(1);
      }
      if (pending.hasOutcome) ReadAnswer(pending.response);
      AwaitEvents(protocol);
      pending.effect->Drop();
      if (routed) protocol.RemoveSink(token, &sink);
    }
    ::close(ends[0]);
    ::close(ends[1]);
  }

  // Waits until the command thread has routed every event read so far.
  static void AwaitEvents(CChatProtocol& protocol) {
    std::promise<void> done;
    boost::asio::post(protocol.m_commandService, [&done] { done.set_value(); });
    done.get_future().wait();
  }

private:
  // What Login, WaitForTextTransaction and WaitForBooleanTransaction take from an answer.
  static void ReadAnswer(const JSONObject& answer) {
    const JSONObject& reason = answer["reason"];
    if (reason.GetType() == JSONObject::JST_OBJ) CommandExceptionImpl refusal(reason);
    try {
      answer["result"].toString();
    } catch (const std::runtime_error&) {
    }
    try {
      answer["result"].toBool();
    } catch (const std::runtime_error&) {
    }
  }
};

}  // namespace ChatClient

namespace {

class Quiet : public ChatClient::IEvents, public ChatClient::ILogging {
public:
  void OnNewSession(const char*, const char*, const char*) override {}
  void OnConnect(const char*, const char*, const char*) override {}
  void OnUserJoined(const char*, const char*, const char*) override {}
  void OnUserLeft(const char*, const char*, const char*) override {}
  void OnNewMessage(const char*, const char*, const char*) override {}
  void OnDisconnect(const char*, const char*, const char*) override {}
  void OnSessionEnded(const char*, const char*, const char*) override {}
  void OnTransfer(const char*, const char*, const char*, const char*) override {}
  void OnChangeSessionProperties(const char*, const char*, const char*) override {}
  void OnServerDisconnected() override {}
  void Debug(const char*) override {}
  void Info(const char*) override {}
  void Warning(const char*) override {}
  void Error(const char*) override {}
  void Fatal(const char*) override {}
  void Profile(const char*) override {}
};

class IgnoredEvents : public ChatClient::IUserEventSink {
public:
  void OnNewMessage(const char*, JSONObject) override {}
  void OnConnect(const char*, JSONObject) override {}
  void OnDisconnect(const char*, JSONObject) override {}
  void OnTransfer(const char*, const char*, JSONObject) override {}
  void OnChangeSessionProperties(const char*, JSONObject) override {}
  void OnServerDisconnected() override {}
};

// Signals when the embedder's worker reaches it: every event before it is delivered.
class Marker : public ChatClient::IAsyncEvent {
public:
  explicit Marker(std::promise<void>& reached) : m_reached(reached) {}
  void Process(ChatClient::IAsyncEventProcessor&) override { m_reached.set_value(); }

private:
  std::promise<void>& m_reached;
};

struct Harness {
  Quiet quiet;
  IgnoredEvents ignored;
  ChatTest::CChatPeer peer;
  ChatClient::IServer::Ptr server;
  ChatClient::IUser::Ptr user;
  int inputs = 0;

  Harness() : server(ChatClient::CreateServer(peer.Config().c_str(), quiet, quiet)) { LogIn(); }

  // A fresh user now and then, so that the sessions events give it stay few.
  void LogIn() {
    user.reset();
    user = server->Login("a@vcc1", R"({"user_id":"a@vcc1","user_name":"a","vcc":"vcc1"})");
  }

  ChatClient::CServer& Server() { return static_cast<ChatClient::CServer&>(*server); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  // Larger inputs would not fit the socket's buffer in one write.
  if (size > 65536) return 0;
  ChatClient::CChatProtocol& protocol = harness->Server().GetChatProtocol();
  ChatClient::ChatProtocolTestAccess::Read(protocol, harness->ignored,
                                           std::string(reinterpret_cast<const char*>(data), size));
  std::promise<void> delivered;
  harness->Server().GetEventProcessor().PostEvent(new Marker(delivered));
  delivered.get_future().wait();
  if (++harness->inputs % 256 == 0) harness->LogIn();
  return 0;
}
