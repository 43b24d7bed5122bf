// The two receivers the chat module hands to the chat client: Sink files each
// user event in the per-user queues, Logging passes the client's log lines to
// the module log. One of each per process.
#pragma once

#include "UserMessages.h"

#include <ChatClient.h>

#include <memory>
#include <mutex>

namespace Parlona {

class Sink : public ChatClient::IEvents {
public:
  ~Sink() override = default;
  void OnNewSession(const char* UserId, const char* SessionID, const char* data) override;
  void OnConnect(const char* UserId, const char* SessionID, const char* ImlData) override;
  void OnUserJoined(const char* UserId, const char* SessionID, const char* data) override;
  void OnUserLeft(const char* UserId, const char* SessionID, const char* data) override;
  void OnNewMessage(const char* UserId, const char* SessionID, const char* ImlData) override;
  void OnDisconnect(const char* UserId, const char* SessionID, const char* ImlData) override;
  void OnSessionEnded(const char* UserId, const char* SessionID, const char* data) override;
  void OnTransfer(const char* UserId, const char* SourceSessionID, const char* TargetSessionID,
                  const char* ImlData) override;
  void OnChangeSessionProperties(const char* UserId, const char* SessionID,
                                 const char* ImlData) override;
  void OnServerDisconnected() override;

  // The sink keeps its own reference to the queues, so an unload that drops
  // the environment while an event is being filed frees nothing in use.
  void Attach(std::shared_ptr<CUserMessages> messages);
  void Detach();

private:
  void Queue(const char* event, const char* UserId, const char* SessionID, const char* data);

  std::mutex m_lock;  // guards m_messages only, never held while filing
  std::shared_ptr<CUserMessages> m_messages;
};

class Logging : public ChatClient::ILogging {
public:
  void Debug(const char* message) override;
  void Info(const char* message) override;
  void Warning(const char* message) override;
  void Error(const char* message) override;
  void Fatal(const char* message) override;
  void Profile(const char* message) override;
};

}  // namespace Parlona
