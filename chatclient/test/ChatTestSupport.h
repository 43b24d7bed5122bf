// Receivers that record what the chat client reports, and a fixture that
// connects a server object to a fresh test peer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChatClient.h"
#include "ChatPeer.h"
#include "JSONObject.h"

namespace ChatTest {

struct Delivery {
  std::string callback;  // the IEvents operation, e.g. "OnNewSession"
  std::string userId;
  std::string sessionId;
  JSONObject data;  // the delivered text, parsed
};

class RecordingEvents : public ChatClient::IEvents {
public:
  void OnNewSession(const char* u, const char* s, const char* d) override { Record("OnNewSession", u, s, d); }
  void OnConnect(const char* u, const char* s, const char* d) override { Record("OnConnect", u, s, d); }
  void OnUserJoined(const char* u, const char* s, const char* d) override { Record("OnUserJoined", u, s, d); }
  void OnUserLeft(const char* u, const char* s, const char* d) override { Record("OnUserLeft", u, s, d); }
  void OnNewMessage(const char* u, const char* s, const char* d) override { Record("OnNewMessage", u, s, d); }
  void OnDisconnect(const char* u, const char* s, const char* d) override { Record("OnDisconnect", u, s, d); }
  void OnSessionEnded(const char* u, const char* s, const char* d) override { Record("OnSessionEnded", u, s, d); }
  void OnTransfer(const char* u, const char* s, const char* t, const char* d) override {
    Record("OnTransfer", u, s, d);
  }
  void OnChangeSessionProperties(const char* u, const char* s, const char* d) override {
    Record("OnChangeSessionProperties", u, s, d);
  }
  void OnServerDisconnected() override { Record("OnServerDisconnected", "", "", "{}"); }

  std::vector<Delivery> Seen() const;
  // The waits end as soon as what they wait for came; by default they give
  // a loaded machine long enough.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  size_t Count(const std::string& callback) const;

private:
  void Record(const char* callback, const char* userId, const char* sessionId, const char* data);

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<Delivery> m_seen;
};

class RecordingLog : public ChatClient::ILogging {
public:
  void Debug(const char* m) override { Record("Debug", m); }
  void Info(const char* m) override { Record("Info", m); }
  void Warning(const char* m) override { Record("Warning", m); }
  void Error(const char* m) override { Record("Error", m); }
  void Fatal(const char* m) override { Record("Fatal", m); }
  void Profile(const char* m) override { Record("Profile", m); }

  // Lines of that level that contain `text`.
  size_t Count(const std::string& level, const std::string& text) const;
  bool WaitFor(const std::string& level, const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::vector<std::pair<std::string, std::string>> Lines() const;

private:
  void Record(const char* level, const char* message);

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<std::pair<std::string, std::string>> m_lines;
};

// The JSON object that a chat client exception carries as its text.
JSONObject ErrorOf(const std::exception& error);

// The text of a login record for user `name` of VCC `vcc`.
std::string LoginValues(const std::string& name, const std::string& vcc);

class ChatFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Logs name@vcc in through the peer's default reply (token "token-name@vcc").
  ChatClient::IUser::Ptr LoginUser(const std::string& name, const std::string& vcc = "vcc1");
  // Everything pushed so far, once it went through the command thread and the
  // event thread: a message for an unknown session of the logged-in user of
  // `token` leaves a warning behind the earlier events, and an event posted
  // after that runs behind their deliveries.
  std::vector<Delivery> SettledDeliveries(const std::string& token);

  // Declared in this order so the server goes before the receivers it uses.
  RecordingEvents m_events;
  RecordingLog m_log;
  std::unique_ptr<CChatPeer> m_peer;
  ChatClient::IServer::Ptr m_server;
  int m_probes = 0;
};

}  // namespace ChatTest
