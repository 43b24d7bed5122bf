/*
 * Receives the chat client's events and log lines for the Lua module. Most session events go
 * through Queue, which logs them and adds them to the attached CUserMessages; Attach and Detach
 * switch that target under m_lock while events may be arriving. Logging passes the client's own
 * lines to the module's log at the matching level.
 */
#include "ChatSink.h"

#include "ParlonaLog.h"

#include <utility>

namespace Parlona {

void Sink::Attach(std::shared_ptr<CUserMessages> messages) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_messages = std::move(messages);
}

void Sink::Detach() {
  // Declared outside the locked block, so if this is the last reference, the messages are
  // destroyed after m_lock is released.
  std::shared_ptr<CUserMessages> released;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    released.swap(m_messages);
  }
}

// The event name serves the log lines only; AddMessage gets just the user, session and data.
void Sink::Queue(const char* event, const char* UserId, const char* SessionID, const char* data) {
  // The delivering thread has no handler of its own: nothing may escape.
  try {
    LogInfo("%s UserID: %s, SessionID: %s, imlData: %s", event, UserId, SessionID, data);
    std::shared_ptr<CUserMessages> messages;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The copy keeps the messages alive if Detach runs before AddMessage, and lets AddMessage
      // run without holding m_lock.
      messages = m_messages;
    }
    // Normal before Attach and after Detach: the event is dropped, not kept for a later Attach.
    if (!messages) {
      LogDebug("%s - no chat environment, event for user '%s' dropped", event, UserId);
      return;
    }
    messages->AddMessage(UserId, SessionID, data);
  } catch (const std::exception& e) {
    LogError("%s - event for user '%s' dropped: %s", event, UserId, e.what());
  } catch (...) {
    // Catches what does not derive from std::exception, so there is no text to log.
    LogError("%s - event for user '%s' dropped", event, UserId);
  }
}

void Sink::OnNewSession(const char* u, const char* s, const char* d) { Queue("OnNewSession", u, s, d); }
void Sink::OnConnect(const char* u, const char* s, const char* d) { Queue("OnConnect", u, s, d); }
void Sink::OnUserJoined(const char* u, const char* s, const char* d) { Queue("OnUserJoined", u, s, d); }
void Sink::OnUserLeft(const char* u, const char* s, const char* d) { Queue("OnUserLeft", u, s, d); }
void Sink::OnNewMessage(const char* u, const char* s, const char* d) { Queue("OnNewMessage", u, s, d); }
void Sink::OnDisconnect(const char* u, const char* s, const char* d) { Queue("OnDisconnect", u, s, d); }
void Sink::OnSessionEnded(const char* u, const char* s, const char* d) {
  Queue("OnSessionEnded", u, s, d);
}
void Sink::OnChangeSessionProperties(const char* u, const char* s, const char* d) {
  Queue("OnChangeSessionProperties", u, s, d);
}

// Transfers are neither logged nor queued, so Lua gets no message from this event.
void Sink::OnTransfer(const char*, const char*, const char*, const char*) {}

// Only logged: the event names no user to queue it for.
void Sink::OnServerDisconnected() { LogWarning("OnServerDisconnected"); }

// The client's lines are finished texts: "%s" keeps them from being read as formats.
void Logging::Debug(const char* message) { LogDebug("%s", message); }
void Logging::Info(const char* message) { LogInfo("%s", message); }
void Logging::Warning(const char* message) { LogWarning("%s", message); }
void Logging::Error(const char* message) { LogError("%s", message); }
void Logging::Fatal(const char* message) { LogFatal("%s", message); }
void Logging::Profile(const char* message) { LogProfile("%s", message); }

}  // namespace Parlona
